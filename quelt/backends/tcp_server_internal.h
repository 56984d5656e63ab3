// State of the "tcp_server" backend, shared by its operations and its listening side.
#ifndef QUELT_BACKENDS_TCP_SERVER_INTERNAL_H
#define QUELT_BACKENDS_TCP_SERVER_INTERNAL_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "backends/socket_io.h"
#include "quelt/types.h"

namespace quelt {
struct TcpServerInternals {
    // The accept thread alone owns the listening socket and closes it; the connected socket
    // belongs to the backend's close. Both descriptors are kept apart so nothing is closed twice.
    int listen_socket = -1;
    int socket = -1;  // connected socket, -1 until the peer is accepted
    std::atomic<bool> connected{false};
    quelt_status accept_status = 0;
    std::thread accept_thread;
    std::mutex lock;       // guards socket and accept_status between the accept thread and the rest
    int accepted_fd = -1;  // eventfd: readable once the accept thread has finished
    int stop_fd = -1;      // eventfd: readable when the close wants the accept thread to end
    bool restrict_peer = false;
    in_addr allowed_peer{};
    std::atomic<unsigned> wait_polls{
        0};               // polls while waiting for the peer, for the still-waiting line
    SocketReader reader;  // reads of the connected socket, with its read-ahead
};

// Binds the listening socket (one port, or the scan of 32768..65534), writes the announcement
// and the info file, and listens. E_QUELT_BACKEND_OPEN_FAILED with its ERROR line on failure.
quelt_status tcp_server_listen(quelt_domain* domain, TcpServerInternals* in);
// Body of the accept thread.
void quelt_backend_tcp_server_wait_for_connection(TcpServerInternals* in);
// Starts the accept thread on the listening socket.
quelt_status tcp_server_start_accepting(TcpServerInternals* in);
// Ends the accept thread if it still waits, and joins it.
void tcp_server_stop_accepting(TcpServerInternals* in);
}  // namespace quelt

#endif
