// Word I/O over a stream socket, shared by the TCP client and TCP server backends.
#ifndef QUELT_BACKENDS_SOCKET_IO_H
#define QUELT_BACKENDS_SOCKET_IO_H

#include <cstddef>

#include "backends/link_helpers.h"
#include "quelt/types.h"

namespace quelt {
// Keep-alive on, Nagle off, 250 ms receive time-out. False after the WARNING (debug bit 0x2,
// naming `caller`) of the first option that could not be set.
bool socket_set_link_options(int fd, const char* caller);

// Bytes received ahead of what the receive thread asked for, so that a header read and the read
// of the words behind it usually cost one system call between them.
struct SocketReader {
    int fd = -1;
    bool may_block = false;     // the socket blocks, with the 250 ms receive time-out
    bool more_waiting = false;  // the last receive took all it asked for
    ReadAhead ahead;
};

// Reads up to *count whole words. Returns the whole words it has (0 or more) after 250 ms without
// data, when the domain's wake-up descriptor fires, or once it has spent 250 ms collecting pieces;
// a word started then is completed by the next read. A peer that
// closed the connection is a read failure, and so is a failing wait for data (the socket's
// exceptional-condition check: "our socket_is_unhappy()"). `caller` names the backend operation
// in log lines.
quelt_status socket_read_words(quelt_domain* domain, SocketReader* reader, quelt_msg* buffer,
                               uint32_t* count, const char* caller);
// Sends all words or fails with E_QUELT_BACKEND_WRITE_FAILED: on a socket with an exceptional
// condition (a failing wait for room), or when the peer takes no byte for 5 s (the caller holds the
// domain's write lock). `caller` names the backend operation in log lines; with a domain the words
// are dumped (debug bit 0x4) before they go.
quelt_status socket_write_words(quelt_domain* domain, int fd, const quelt_msg* words,
                                uint32_t count, const char* caller);
// The word dump of debug bit 0x4 ("reading"/"writing" word lines); withheld while the domain's
// link is encrypted.
void socket_dump_words(quelt_domain* domain, const char* caller, const char* verb,
                       const quelt_msg* words, uint32_t count);
// 0 when the socket has no exceptional condition pending, else the error code.
int socket_is_unhappy(int fd);
}  // namespace quelt

#endif
