// The emulator's ends of the host's links: how each kind of descriptor is opened, read and
// written. The connection loop in emulator.cpp serves any of them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vemu {

enum class LinkKind {
    tcp,   // stream socket (the host's "tcp" or "tcp_server" backend)
    pty,   // master side of a pseudo-terminal (the host's "serial" backend opens the slave)
    pcie,  // SOCK_SEQPACKET Unix socket standing in for the PCIe driver: one record per completion
};

// The largest record of the PCIe stand-in, both ways (the host's backend reads completions of
// up to this size).
constexpr size_t kPcieRecordBytes = 64 * 1024;

struct LinkEnd {
    LinkKind kind = LinkKind::tcp;
    int fd = -1;  // non-blocking

    // One read of what is there: bytes, 0 at end of stream, -1 with errno (EAGAIN: nothing).
    // After receive_blocking() a read on a socket waits for bytes.
    ssize_t read_some(void* buf, size_t n) const;
    // Lets reads of a socket wait in the receive itself; writes stay non-blocking. False when
    // the descriptor cannot be switched.
    bool receive_blocking() const;
    // One write of what the link takes now (a whole record on the PCIe stand-in): bytes
    // written, or -1 with errno (EAGAIN: no room).
    ssize_t write_some(const uint8_t* p, size_t n) const;
    // Writes all bytes (records of at most kPcieRecordBytes on the PCIe stand-in), waiting for
    // room while `stop` is unset. False when the link failed or `stop` was set.
    bool write_all(const uint8_t* p, size_t n, const std::atomic<bool>& stop) const;
    // Bytes that must stay together in one write for the link: a word on record links (a cut
    // elsewhere would be a misaligned completion), one byte on byte streams.
    size_t write_grain() const { return kind == LinkKind::pcie ? 8 : 1; }
    // Ends the stream for the host: it sees end of stream (or a hung-up line) once the
    // descriptor is closed.
    void hang_up() const;
};

// TCP listener on bind:port (0: a free port); *bound is the port. Throws std::system_error.
int listen_tcp(uint16_t port, const std::string& bind, uint16_t* bound);
// Connects to host:port, retrying refused connects for up to timeout_ms. Throws
// std::system_error when no connection is made.
int connect_tcp(const std::string& host, uint16_t port, int timeout_ms);
// The port in a "name:port" info file, waiting up to timeout_ms for the file to hold a line.
// Throws std::runtime_error when it does not.
uint16_t port_from_infofile(const std::string& path, int timeout_ms);
// A pseudo-terminal pair in raw mode. Returns the master; *slave_fd stays open in the emulator
// so the line does not hang up between host sessions. Throws std::system_error.
int open_pty(std::string* slave_path, int* slave_fd);
// SOCK_SEQPACKET listener at `path` (an old socket there is replaced, nothing else). Throws
// std::system_error.
int listen_pcie(const std::string& path);
// Accepts one connection on a listener, non-blocking; -1 with errno on failure.
int accept_link(int listen_fd, LinkKind kind);

}  // namespace vemu
