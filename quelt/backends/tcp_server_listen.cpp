// The listening side of the "tcp_server" backend: port choice, announcement, info file, and the
// start and end of the accept thread.
// Every line of this unit speaks for the open, whichever helper prints it.
#define QLOG_FUNCTION "quelt_backend_tcp_server_open"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "backends/services.h"
#include "backends/tcp_server_internal.h"
#include "core/log_internal.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/status.h"

namespace {
// Range tried in order when backends.tcp_server.port is unset or not positive; 65535 itself is not
// scanned.
constexpr int kFirstScanPort = 32768;
constexpr int kLastScanPort = 65534;

// Null when there is no configuration or the key is missing; the string stays owned by the
// configuration.
const char* setting(quelt_domain* d, const char* path) {
    const char* value = nullptr;
    config_t* config = quelt_domain_config(d);
    if (config) config_lookup_string(config, path, &value);
    return value;
}

// Sets one boolean option to 1. On false, errno still holds setsockopt's error for the caller's
// message.
bool set_option(int fd, int level, int name) {
    int one = 1;
    return setsockopt(fd, level, name, &one, sizeof(one)) == 0;
}

// Keep-alive and no Nagle on the listening socket (the accepted socket inherits both).
bool set_listen_options(int fd) {
    // Either failure makes bind_port return failed, which ends the whole open, not just this port.
    if (!set_option(fd, SOL_SOCKET, SO_KEEPALIVE)) {
        QLOG_ERROR("failed to set keepalive on TCP socket - setsockopt(): %s.\n",
                   quelt::system_error_text(errno));
        return false;
    }
    if (!set_option(fd, IPPROTO_TCP, TCP_NODELAY)) {
        QLOG_ERROR("failed to disable naggle algorithm on TCP socket - setsockopt(): %s.\n",
                   quelt::system_error_text(errno));
        return false;
    }
    return true;
}

// bound: a socket took the port. next: no address took it, try the next port. failed: stop and
// fail the open.
enum class Bind { bound, next, failed };

// Tries every address of `host` (an IPv4 address, "0.0.0.0" for every interface) on one port.
// *fd is the bound socket when `bound`.
Bind bind_port(const char* host, int port, int* fd, int* last_error) {
    char port_text[16];
    std::snprintf(port_text, sizeof(port_text), "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // A resolver error stops the scan, since every further port would resolve the same host.
    if (int rc = getaddrinfo(host, port_text, &hints, &found); rc != 0) {
        QLOG_ERROR("failed to get addrinfo: %s\n", gai_strerror(rc));
        return Bind::failed;
    }
    Bind result = Bind::next;
    for (addrinfo* ai = found; ai != nullptr && result == Bind::next; ai = ai->ai_next) {
        int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        // A socket that cannot be created records errno and leaves the result at next.
        if (s < 0) {
            *last_error = errno;
            continue;
        }
        if (!set_listen_options(s)) {
            ::close(s);
            result = Bind::failed;
        } else if (bind(s, ai->ai_addr, ai->ai_addrlen) == 0) {
            *fd = s;
            result = Bind::bound;
        } else {
            *last_error = errno;
            ::close(s);
        }
    }
    freeaddrinfo(found);
    return result;
}

// The info file is written beside its final name and renamed into place, so a peer that
// polls for it never reads half a line.
void write_info_file(const char* path, const char* hostname, int port) {
    // e.g. path "/run/q.info" in process 4321 gives "/run/q.info.tmp4321", so processes writing
    // the same path use separate temporary files.
    std::string temp = std::string(path) + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) {
        QLOG_ERROR("failed to open file '%s': %s.\n", path, quelt::system_error_text(errno));
        return;
    }
    QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : Storing dns-name and port in: \"%s\".\n", path);
    // Without a configured hostname a placeholder host is written; the port is the one actually
    // bound.
    std::fprintf(f, "%s:%d\n", hostname ? hostname : "<enter-dns-name-here>", port);
    bool written = std::fclose(f) == 0;
    // A failed fclose skips the rename just as a failed rename does. The temporary file is
    // removed, and nothing here fails the open.
    if (!written || std::rename(temp.c_str(), path) != 0) {
        QLOG_ERROR("failed to open file '%s': %s.\n", path, quelt::system_error_text(errno));
        std::remove(temp.c_str());
    }
}

// Reads the bound port back from the socket, in host byte order. During a scan this is the port
// the loop reached.
int bound_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Reads the optional peer restriction; false on an address that is not IPv4 text.
bool read_peer_restriction(quelt_domain* d, quelt::TcpServerInternals* in) {
    const char* peer = setting(d, "backends.tcp_server.peer_ipaddr");
    if (peer == nullptr) return true;
    // inet_pton gives 1 only for IPv4 text and stores the address in network byte order, which the
    // accept thread compares with the peer's s_addr.
    if (inet_pton(AF_INET, peer, &in->allowed_peer) != 1) {
        QLOG_ERROR("backends.tcp_server.peer_ipaddr '%s' is not an IPv4 address\n", peer);
        return false;
    }
    // Set only after a successful parse, so a bad address leaves no restriction behind.
    in->restrict_peer = true;
    QLOG_INFO(QUELT_DEBUG_BACKEND, "accepting a peer from %s only\n", peer);
    return true;
}
}  // namespace

namespace quelt {

quelt_status tcp_server_listen(quelt_domain* d, TcpServerInternals* in) {
    // Checked before any socket exists, so a bad peer setting fails without cleanup.
    if (!read_peer_restriction(d, in)) return E_QUELT_BACKEND_OPEN_FAILED;
    const char* hostname = setting(d, "backends.tcp_server.hostname");
    const char* infofile = setting(d, "backends.tcp_server.infofile");
    // The hardware connects from the network: every interface, unless the user narrows it.
    const char* bind_host = setting(d, "backends.tcp_server.bind_ipaddr");
    if (bind_host == nullptr) bind_host = "0.0.0.0";
    QLOG_INFO(QUELT_DEBUG_BACKEND, "listening on %s\n", bind_host);
    int port = 0;
    config_t* config = quelt_domain_config(d);
    if (config) config_lookup_int(config, "backends.tcp_server.port", &port);
    // e.g. port 5000 gives first = last = 5000, a single try; port 0 gives 32768..65534.
    int first = port > 0 ? port : kFirstScanPort, last = port > 0 ? port : kLastScanPort;
    if (port > 0)
        QLOG_INFO(QUELT_DEBUG_BACKEND, "INFO : backend tcp_server using single port %u.\n",
                  static_cast<unsigned>(port));
    else
        QLOG_INFO(QUELT_DEBUG_BACKEND,
                  "INFO : backend tcp_server scanning for an available port.\n");
    int fd = -1, last_error = 0;
    for (int p = first; p <= last && fd < 0; ++p) {
        // A configured port above 65535 ends the loop before any bind, leaving fd at -1 and
        // last_error at 0.
        if (p > 65535) break;
        if (bind_port(bind_host, p, &fd, &last_error) == Bind::failed)
            return E_QUELT_BACKEND_OPEN_FAILED;
    }
    // No port taken: the message carries the errno of the last socket or bind that failed.
    if (fd < 0) {
        QLOG_ERROR("failed to open TCP socket - socket(): %s - %d.\n",
                   system_error_text(last_error), last_error);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    int bound = bound_port(fd);
    QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : \n");
    QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : Using dns-name and port: \"%s:%d\"\n",
              hostname ? hostname : "<dns-name>", bound);
    if (infofile) write_info_file(infofile, hostname, bound);
    QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : \n");
    // Backlog 1: only one peer is ever accepted.
    if (listen(fd, 1) != 0) {
        QLOG_ERROR("failed to enter listening mode: %s.\n", system_error_text(errno));
        ::close(fd);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    // Stored only on success. From here the accept thread, or stop_accepting if no thread runs,
    // closes it.
    in->listen_socket = fd;
    return E_QUELT_OK;
}

quelt_status tcp_server_start_accepting(TcpServerInternals* in) {
    in->accept_status = 0;
    // Non-blocking counters that are polled for readability: the accept thread writes accepted_fd
    // once it finishes, and stop_accepting writes stop_fd.
    in->accepted_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    in->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (in->accepted_fd >= 0 && in->stop_fd >= 0) {
        // std::thread reports a failed start by throwing std::system_error, which ends up as the
        // open failure below.
        try {
            in->accept_thread = std::thread(quelt_backend_tcp_server_wait_for_connection, in);
            return E_QUELT_OK;
        } catch (const std::system_error&) {
        }
    }
    QLOG_ERROR("failed to initialize accept thread.\n");
    ::close(in->listen_socket);
    in->listen_socket = -1;
    return E_QUELT_BACKEND_OPEN_FAILED;
}

void tcp_server_stop_accepting(TcpServerInternals* in) {
    uint64_t one = 1;
    // Writing 1 makes stop_fd readable, which ends the accept thread's poll; the write's result is
    // not used.
    if (in->stop_fd >= 0 && ::write(in->stop_fd, &one, sizeof(one)) < 0) {
        // Already signalled.
    }
    // The join comes before the eventfds are closed, since the thread writes accepted_fd on its
    // way out.
    if (in->accept_thread.joinable()) in->accept_thread.join();
    if (in->listen_socket >= 0) ::close(in->listen_socket);  // the thread never started
    in->listen_socket = -1;
    if (in->stop_fd >= 0) ::close(in->stop_fd);
    if (in->accepted_fd >= 0) ::close(in->accepted_fd);
    // Resetting both to -1 makes a repeated call skip them.
    in->stop_fd = in->accepted_fd = -1;
}
}  // namespace quelt
