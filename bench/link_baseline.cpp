// Raw pseudo-terminal and SOCK_SEQPACKET baselines for the link benchmarks.
#include "link_baseline.h"

#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Two connected descriptors: `a` is the near end, `b` the far end.
struct RawPair {
    // a is the near end and b the far end; records is set only for the SOCK_SEQPACKET pair.
    int a = -1, b = -1;
    bool records = false;
    explicit RawPair(bench::RawLink link) {
        if (link == bench::RawLink::pty) {
            termios raw{};
            // cfmakeraw turns off line editing, echo and character translation, so bytes cross the
            // pseudo-terminal unchanged.
            cfmakeraw(&raw);
            if (openpty(&a, &b, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty");
        } else {
            int fds[2];
            // SOCK_SEQPACKET keeps each write as one record, unlike the byte stream of the pty.
            if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
                throw std::runtime_error("socketpair");
            a = fds[0];
            b = fds[1];
            records = true;
        }
    }
    ~RawPair() {
        close(a);
        close(b);
    }
};

// Reads exactly n bytes (records on SOCK_SEQPACKET are read whole, as they come).
bool read_all(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        // Zero (end of file) and -1 (error) both end the loop with false.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const char* p, size_t n, size_t chunk) {
    while (n > 0) {
        // No single write exceeds chunk bytes; on SOCK_SEQPACKET each call is one record.
        ssize_t r = write(fd, p, n < chunk ? n : chunk);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
}  // namespace

namespace bench {

double raw_link_ping_pong(RawLink link, size_t out_bytes, size_t back_bytes, int rounds) {
    RawPair pair(link);
    // The far end answers each round only after reading all out_bytes, then sends back_bytes; it
    // stops at the first failed read or write.
    std::thread far([&] {
        std::vector<char> in(out_bytes), out(back_bytes, 1);
        for (int i = 0; i < rounds; ++i)
            if (!read_all(pair.b, in.data(), in.size()) ||
                !write_all(pair.b, out.data(), out.size(), out.size()))
                return;
    });
    std::vector<char> out(out_bytes, 2), in(back_bytes);
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!write_all(pair.a, out.data(), out.size(), out.size()) ||
            !read_all(pair.a, in.data(), in.size()))
            break;
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    // Joining before pair goes out of scope keeps both descriptors open while the far thread uses
    // them.
    far.join();
    return s / rounds;
}

double raw_link_bandwidth(RawLink link, size_t chunk, size_t total) {
    RawPair pair(link);
    std::thread far([&] {
        std::vector<char> in(64 * 1024);
        size_t got = 0;
        while (got < total) {
            ssize_t r = read(pair.b, in.data(), in.size());
            if (r <= 0) return;
            got += static_cast<size_t>(r);
        }
    });
    std::vector<char> out(chunk, 3);
    auto start = Clock::now();
    for (size_t sent = 0; sent < total; sent += chunk)
        if (!write_all(pair.a, out.data(), chunk, chunk)) break;
    far.join();
    // The clock stops after the join, so the rate counts until the far end has read all total
    // bytes, not just until the last write returned.
    return total / std::chrono::duration<double>(Clock::now() - start).count();
}
}  // namespace bench
