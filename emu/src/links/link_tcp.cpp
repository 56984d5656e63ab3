// TCP link ends of the emulator: the listener for the host's "tcp" backend, and the client
// connection to the host's "tcp_server" backend.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "links/link_end.h"

namespace vemu {

namespace {
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// errno is saved before close, which may change it.
[[noreturn]] void fail(int fd, const char* what) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    throw std::system_error(e, std::generic_category(), what);
}

// Takes numeric IPv4 text only; host names are rejected with std::invalid_argument.
sockaddr_in ipv4(const std::string& host, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + host);
    return sa;
}

bool expired(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}
}  // namespace

// SO_REUSEADDR lets a restarted emulator bind again while old connections on the port linger. With
// port 0, getsockname yields the port the kernel picked.
int listen_tcp(uint16_t port, const std::string& bind, uint16_t* bound) {
    sockaddr_in sa = ipv4(bind, port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(-1, "socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(fd, 4) < 0)
        fail(fd, "bind/listen");
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *bound = ntohs(sa.sin_port);
    return fd;
}

// Each attempt uses a new socket, because a socket whose connect failed is closed rather than
// reused. The connect itself blocks; the socket becomes non-blocking only once connected.
int connect_tcp(const std::string& host, uint16_t port, int timeout_ms) {
    sockaddr_in sa = ipv4(host, port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) fail(-1, "socket");
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            return fd;
        }
        // The host may not listen yet: a refused connect is retried until the deadline.
        if (errno != ECONNREFUSED || expired(deadline)) fail(fd, "connect");
        ::close(fd);
        std::this_thread::sleep_for(kRetryPause);
    }
}

uint16_t port_from_infofile(const std::string& path, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::ifstream in(path);
        std::string line;
        // An absent or empty file is retried until the deadline, but a line without a valid port
        // throws at once.
        if (in && std::getline(in, line)) {
            size_t colon = line.rfind(':');
            // The port follows the last colon, so "host:4711" gives 4711; text that is not a
            // number gives 0 and is rejected.
            int port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
            if (port <= 0 || port > 65535)
                throw std::runtime_error("no port in info file " + path + ": " + line);
            return static_cast<uint16_t>(port);
        }
        if (expired(deadline)) throw std::runtime_error("no info file " + path);
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace vemu
