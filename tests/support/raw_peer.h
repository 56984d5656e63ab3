// A bare TCP peer on 127.0.0.1 for transport tests: it accepts the host's connection and moves
// raw words, so tests control every byte the host sees.
#ifndef TESTS_SUPPORT_RAW_PEER_H
#define TESTS_SUPPORT_RAW_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class RawPeer {
  public:
    RawPeer() {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            listen(listen_fd_, 4) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof(a);
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RawPeer() {
        drop();
        if (listen_fd_ >= 0) close(listen_fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    uint16_t port() const { return port_; }

    // Accepts the host's connection (the host connects during its domain open).
    bool accept_host(int timeout_ms = 5000) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return false;
        fd_ = accept(listen_fd_, nullptr, nullptr);
        return fd_ >= 0;
    }

    void send_words(const std::vector<uint64_t>& words) {
        send_bytes(reinterpret_cast<const char*>(words.data()), words.size() * 8);
    }

    void send_bytes(const char* bytes, size_t n) {
        size_t sent = 0;
        while (sent < n) {
            ssize_t r = send(fd_, bytes + sent, n - sent, MSG_NOSIGNAL);
            if (r <= 0) throw std::runtime_error("peer send failed");
            sent += static_cast<size_t>(r);
        }
    }

    // Receives exactly n words, or fewer when nothing arrives for timeout_ms.
    std::vector<uint64_t> recv_words(size_t n, int timeout_ms = 5000) {
        std::vector<uint64_t> words(n);
        auto* bytes = reinterpret_cast<char*>(words.data());
        size_t got = 0;
        while (got < n * 8) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) != 1) break;
            ssize_t r = recv(fd_, bytes + got, n * 8 - got, 0);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        words.resize(got / 8);
        return words;
    }

    void drop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // Closes the listener so the port refuses connections.
    void stop_listening() {
        close(listen_fd_);
        listen_fd_ = -1;
    }

  private:
    int listen_fd_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace testsupport

#endif
