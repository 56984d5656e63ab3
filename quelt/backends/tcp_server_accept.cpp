// The accept thread of the "tcp_server" backend: exactly one peer, then the listener is closed.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "backends/services.h"
#include "backends/tcp_server_internal.h"
#include "core/log_internal.h"
#include "quelt/status.h"

namespace quelt {
namespace {
// Waits for a peer or a stop request; returns the accepted socket, or -1 (errno 0 on a stop).
int accept_one(TcpServerInternals* in, sockaddr_in* peer) {
    for (;;) {
        pollfd fds[2] = {{in->listen_socket, POLLIN, 0}, {in->stop_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[1].revents & POLLIN) {
            errno = 0;
            return -1;
        }
        socklen_t len = sizeof(*peer);
        int fd = accept4(in->listen_socket, reinterpret_cast<sockaddr*>(peer), &len, SOCK_CLOEXEC);
        if (fd >= 0 || (errno != EINTR && errno != ECONNABORTED)) return fd;
    }
}

bool peer_allowed(const TcpServerInternals* in, const sockaddr_in& peer) {
    return !in->restrict_peer || peer.sin_addr.s_addr == in->allowed_peer.s_addr;
}
}  // namespace

// Body of the accept thread: takes one peer, then closes the listening socket for good.
void quelt_backend_tcp_server_wait_for_connection(TcpServerInternals* in) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "waiting for a connection ...\n");
    sockaddr_in peer{};
    int fd;
    char text[INET_ADDRSTRLEN] = "?";
    for (;;) {
        fd = accept_one(in, &peer);
        if (fd < 0) break;
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        if (peer_allowed(in, peer)) break;
        QLOG_WARNING("refusing connection from %s:%u: not the configured peer\n", text,
                     ntohs(peer.sin_port));
        ::close(fd);
    }
    int err = errno;
    bool stopped = fd < 0 && err == 0;
    if (!stopped) QLOG_INFO(QUELT_DEBUG_BACKEND, "... connection request arrived\n");
    {
        std::lock_guard<std::mutex> lock(in->lock);
        ::close(in->listen_socket);
        in->listen_socket = -1;
        if (fd < 0) {
            if (!stopped) QLOG_ERROR("failed to accept socket: %s.\n", system_error_text(err));
            in->accept_status = E_QUELT_BACKEND_OPEN_FAILED;
        } else {
            QLOG_INFO(QUELT_DEBUG_BACKEND, "connection accepted.\n");
            QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : Accepted peer \"%s:%u\"\n", text,
                      ntohs(peer.sin_port));
            in->socket = fd;
            in->reader.fd = fd;
            in->accept_status = 0;
            in->connected.store(true);
        }
    }
    uint64_t one = 1;
    if (::write(in->accepted_fd, &one, sizeof(one)) < 0) {
        // The counter is already set: waiters see it either way.
    }
}

}  // namespace quelt
