// A bare TCP client for the emulator tests: words in and out, no host library beyond the codec.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "emu/types.h"
#include "quelt/msg.h"

namespace vemu_test {

class RawClient {
  public:
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{10, 0};  // a write that cannot get rid of its bytes fails instead of hanging
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool ok() const { return fd_ >= 0; }

    bool write_words(const std::vector<uint64_t>& w) {
        const auto* p = reinterpret_cast<const uint8_t*>(w.data());
        size_t n = w.size() * 8;
        while (n > 0) {
            ssize_t k = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }

    // Sends a message to module `addr` with routing headers in front.
    bool send(const vemu::Addr& addr, uint8_t cmd, uint16_t tag,
              const std::vector<uint64_t>& payload, uint8_t param = 0) {
        uint64_t h = quelt_header_create(cmd, param, static_cast<uint16_t>(payload.size()), tag);
        std::vector<uint64_t> w;
        for (size_t i = 0; i < addr.size(); ++i)
            w.push_back(quelt_header_create(
                4, addr[i], static_cast<uint16_t>(payload.size() + addr.size() - i), tag));
        w.push_back(h);
        w.insert(w.end(), payload.begin(), payload.end());
        return write_words(w);
    }

    // Waits up to `timeout_ms` for data; returns what one recv() gave (empty on time-out; sets
    // eof() when the peer closed).
    std::vector<uint8_t> recv_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return {};
        std::vector<uint8_t> b(1 << 16);
        ssize_t k = ::recv(fd_, b.data(), b.size(), 0);
        if (k <= 0) {
            eof_ = true;
            return {};
        }
        b.resize(static_cast<size_t>(k));
        return b;
    }

    // The next word, assembling bytes; nullopt on time-out or end of stream.
    std::optional<uint64_t> read_word(int timeout_ms = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (pending_.size() < 8) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || eof_) return std::nullopt;
            auto b = recv_some(left);
            pending_.insert(pending_.end(), b.begin(), b.end());
        }
        uint64_t w;
        std::memcpy(&w, pending_.data(), 8);
        pending_.erase(pending_.begin(), pending_.begin() + 8);
        return w;
    }

    // A whole message: the first word (must be a valid header) and the words it announces.
    std::vector<uint64_t> read_message(int timeout_ms = 5000) {
        auto h = read_word(timeout_ms);
        if (!h || !quelt_header_is_valid(*h)) return {};
        std::vector<uint64_t> m{*h};
        for (unsigned i = 0; i < quelt_header_get_length(&*h); ++i) {
            auto w = read_word(timeout_ms);
            if (!w) return {};
            m.push_back(*w);
        }
        return m;
    }

    // True when the peer closes the stream within `timeout_ms` (no data in between).
    bool sees_eof(int timeout_ms = 5000) {
        auto b = recv_some(timeout_ms);
        return b.empty() && eof_;
    }
    bool eof() const { return eof_; }
    std::vector<uint8_t>& pending() { return pending_; }

  private:
    int fd_ = -1;
    bool eof_ = false;
    std::vector<uint8_t> pending_;
};

}  // namespace vemu_test
