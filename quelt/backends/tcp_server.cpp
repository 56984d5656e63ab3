// The "tcp_server" backend: the host listens, takes one peer, and then moves words over that
// connection exactly as the TCP client link does.
#include <unistd.h>

#include <new>

#include "backends/fd_wait.h"
#include "backends/link_helpers.h"
#include "backends/socket_io.h"
#include "backends/tcp_server_internal.h"
#include "core/log_internal.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/status.h"

namespace {
using quelt::TcpServerInternals;

// The wait for the peer is cut into polls of this length; every tenth says it still waits.
constexpr int kPeerPollMs = 200;

TcpServerInternals* internals(quelt_domain* d) {
    return quelt::get_internals<TcpServerInternals>(d);
}

// One poll of the wait for the peer. OK when connected, the accept failure, or
// E_QUELT_TIMEOUT when the peer is not there yet.
quelt_status quelt_backend_tcp_server_verify_connection(TcpServerInternals* in, int wake_fd) {
    // Fast path without the lock: once the accept thread has stored connected, there is nothing to
    // wait for.
    if (in->connected.load()) return E_QUELT_OK;
    // The counter's old value is tested, so only the very first poll of the wait logs its start.
    if (in->wait_polls++ == 0) QLOG_INFO(QUELT_DEBUG_BACKEND, "waiting for a connection ...\n");
    // Waits up to 200 ms for the accept thread's signal on accepted_fd or for wake_fd. The result
    // only decides the log line below; the state itself is read under the lock.
    quelt::FdWait w = quelt::wait_fd_readable(in->accepted_fd, wake_fd, kPeerPollMs);
    std::lock_guard<std::mutex> lock(in->lock);
    // A failed accept, or a stop, is returned on this call and on every later one.
    if (in->accept_status != 0) {
        QLOG_ERROR("accept thread failed\n");
        return in->accept_status;
    }
    // The accept thread sets connected and socket together under this lock, so connected without a
    // valid socket is reported as an open failure.
    if (in->connected.load()) {
        if (in->socket >= 0) return E_QUELT_OK;
        QLOG_ERROR("invalid socket handle\n");
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    // Counting from the first poll, polls 10, 20, 30 … log the line, about every 2 s at 200 ms. A
    // poll ended by the wake-up descriptor logs nothing, even on a multiple of ten.
    if (w == quelt::FdWait::timeout && in->wait_polls % 10 == 0)
        QLOG_INFO(QUELT_DEBUG_BACKEND, "still waiting for a connection ...\n");
    return E_QUELT_TIMEOUT;
}

bool server_socket_is_unhappy(TcpServerInternals* in) {
    return quelt::socket_is_unhappy(in->socket) != 0;
}
}  // namespace

extern "C" {

// Declared ahead because a failing open calls the close to undo its work.
quelt_status quelt_backend_tcp_server_close(quelt_domain* d);

quelt_status quelt_backend_tcp_server_open(quelt_domain* d) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called ...\n");
    TcpServerInternals* in = nullptr;
    quelt_status s = quelt::create_internals(d, __func__, &in);
    if (s != E_QUELT_OK) return s;
    // These two settings are only logged here; tcp_server_listen reads them again to use them.
    const char *hostname = nullptr, *infofile = nullptr;
    if (config_t* config = quelt_domain_config(d)) {
        config_lookup_string(config, "backends.tcp_server.hostname", &hostname);
        config_lookup_string(config, "backends.tcp_server.infofile", &infofile);
    }
    if (hostname)
        QLOG_INFO(QUELT_DEBUG_BACKEND, "backend tcp_server using hostname: \"%s\"\n", hostname);
    else
        QLOG_INFO(QUELT_DEBUG_BACKEND, "INFO : backend tcp_server not using hostname");
    if (infofile)
        QLOG_INFO(QUELT_DEBUG_BACKEND, "backend tcp_server creating infofile: \"%s\"\n", infofile);
    else
        QLOG_INFO(QUELT_DEBUG_BACKEND, "INFO : backend tcp_server not creating infofile");
    // Reads return every 200 ms while no peer is there, and on the wake-up descriptor after.
    quelt_domain_set_read_thread_stoppable(d, true);
    // The accept thread starts only once the socket listens. A failure in either step goes through
    // the close, which stops any thread, closes the descriptors and frees the internals.
    if ((s = quelt::tcp_server_listen(d, in)) == E_QUELT_OK)
        s = quelt::tcp_server_start_accepting(in);
    if (s != E_QUELT_OK) {
        quelt_backend_tcp_server_close(d);
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_tcp_server_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count) {
    TcpServerInternals* in = internals(d);
    if (!in->connected.load()) {
        quelt_status s = quelt_backend_tcp_server_verify_connection(in, quelt_domain_wake_fd(d));
        // A missing peer becomes an empty, successful read. The receive thread then calls again
        // instead of treating it as an error.
        if (s == E_QUELT_TIMEOUT) {
            *count = 0;  // no peer yet: the receive thread asks again
            return E_QUELT_OK;
        }
        if (s != E_QUELT_OK) {
            QLOG_ERROR("our server_socket_is_unhappy()\n");
            return s;
        }
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called, %d words expected ...\n", static_cast<int>(*count));
    // A pending exceptional condition on the socket fails the read before any receive.
    if (server_socket_is_unhappy(in)) {
        QLOG_ERROR("our server_socket_is_unhappy()\n");
        return E_QUELT_BACKEND_READ_FAILED;
    }
    // The reader lives inside the internals; its fd was filled in by the accept thread when it
    // took the peer.
    return quelt::socket_read_words(d, &in->reader, buffer, count, __func__);
}

quelt_status quelt_backend_tcp_server_write(quelt_domain* d, const quelt_msg* words,
                                            uint32_t count) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called, %d bytes to write ...\n", static_cast<int>(count));
    TcpServerInternals* in = internals(d);
    quelt_status s = E_QUELT_OK;
    // A writer waits for the peer as long as it takes (the write has nowhere else to go).
    while ((s = quelt_backend_tcp_server_verify_connection(in, -1)) == E_QUELT_TIMEOUT) {
    }
    if (s != E_QUELT_OK || server_socket_is_unhappy(in)) {
        QLOG_ERROR("our server_socket_is_unhappy()\n");
        // An accept failure keeps its own status; a connected but unhappy socket becomes a write
        // failure.
        return s != E_QUELT_OK ? s : E_QUELT_BACKEND_WRITE_FAILED;
    }
    // No domain is passed, so these words are not dumped.
    if ((s = quelt::socket_write_words(nullptr, in->socket, words, count, __func__)) != E_QUELT_OK)
        return s;
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_tcp_server_close(quelt_domain* d) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called ...\n");
    TcpServerInternals* in = internals(d);
    if (in == nullptr) return E_QUELT_OK;
    // The accept thread is stopped and joined first, so it can no longer store a socket after this
    // close has closed it.
    quelt::tcp_server_stop_accepting(in);
    if (in->socket >= 0) ::close(in->socket);
    in->socket = -1;
    quelt::destroy_internals<TcpServerInternals>(d, __func__);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_tcp_server_register(quelt_domain* d) {
    quelt_backend backend{};
    backend.name = const_cast<char*>("tcp_server");
    backend.open = quelt_backend_tcp_server_open;
    backend.read = quelt_backend_tcp_server_read;
    backend.write = quelt_backend_tcp_server_write;
    backend.close = quelt_backend_tcp_server_close;
    backend.timestamp = quelt_backend_generic_timestamp;
    backend.usleep = quelt_backend_generic_usleep;
    return quelt_backend_register(d, &backend);
}
}
