// Raw socket baselines for the benchmarks.
#include "raw_baseline.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "thread_cpu.h"

namespace {
using Clock = std::chrono::steady_clock;

// Owns a connected pair of loopback TCP sockets and closes both when destroyed.
struct Pair {
    int client = -1, server = -1;
    Pair() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at zero, so bind picks a free one and getsockname reads it back into
        // `a` for the connect.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len))
            throw std::runtime_error("cannot listen on loopback");
        client = socket(AF_INET, SOCK_STREAM, 0);
        // With a backlog of 1, connect finishes before accept is called, so a single thread can do
        // both.
        if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
            throw std::runtime_error("cannot connect on loopback");
        server = accept(listener, nullptr, nullptr);
        close(listener);
        int one = 1;
        // TCP_NODELAY on both ends stops small ping-pong messages from being held back to be
        // merged.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    ~Pair() {
        close(client);
        close(server);
    }
};

// Loops because recv can return fewer bytes than asked; returns false on a closed peer (0) or an
// error.
bool recv_all(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
}  // namespace

namespace bench {

double raw_ping_pong(size_t out_bytes, size_t back_bytes, int rounds) {
    Pair pair;
    std::thread server([&] {
        std::vector<char> in(out_bytes), out(back_bytes, 1);
        for (int i = 0; i < rounds; ++i)
            if (!recv_all(pair.server, in.data(), in.size()) ||
                !send_all(pair.server, out.data(), out.size()))
                return;
    });
    std::vector<char> out(out_bytes, 2), in(back_bytes);
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        send_all(pair.client, out.data(), out.size());
        recv_all(pair.client, in.data(), in.size());
    }
    // Timed before the join, so the server thread's exit is not counted.
    std::chrono::duration<double> elapsed = Clock::now() - start;
    server.join();
    return elapsed.count() / rounds;
}

RawTransfer raw_loopback_transfer(size_t chunk, size_t total) {
    Pair pair;
    RawTransfer t;
    std::thread receiver([&] {
        // The receiver measures its own thread's CPU time.
        const double cpu = thread_cpu_seconds();
        std::vector<char> in(chunk);
        // One receive per chunk: 200 × 65,537 × 8 bytes in 65,537 × 8-byte chunks gives 200
        // receives.
        for (size_t got = 0; got < total; got += chunk) recv_all(pair.server, in.data(), chunk);
        t.receive_cpu = thread_cpu_seconds() - cpu;
    });
    const double cpu = thread_cpu_seconds();
    std::vector<char> out(chunk, 3);
    auto start = Clock::now();
    for (size_t sent = 0; sent < total; sent += chunk) send_all(pair.client, out.data(), chunk);
    // The sender's CPU is read before the join, so waiting for the receiver is not counted in it.
    t.send_cpu = thread_cpu_seconds() - cpu;
    receiver.join();
    // Wall time is read after the join, so it includes the receiver taking in the last bytes.
    std::chrono::duration<double> elapsed = Clock::now() - start;
    t.bytes_per_second = static_cast<double>(total) / elapsed.count();
    return t;
}

double raw_loopback_bandwidth(size_t chunk, size_t total) {
    return raw_loopback_transfer(chunk, total).bytes_per_second;
}

double memcpy_bandwidth(size_t size) {
    std::vector<char> a(size, 1), b(size);
    constexpr int kRounds = 200;
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        std::memcpy(b.data(), a.data(), size);
        // One byte of `a` changes each round, taken from `b`, so no two rounds copy the same data.
        a[static_cast<size_t>(i) % size] = b[0];
    }
    std::chrono::duration<double> elapsed = Clock::now() - start;
    return static_cast<double>(size) * kRounds / elapsed.count();
}

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux, ru_maxrss is reported in kilobytes.
    return u.ru_maxrss;
}
void keep_large_blocks() {
    // Blocks under 32 MiB come from the heap instead of mmap, and up to 256 MiB of free memory
    // stays in the heap before it is trimmed; a 65,535-word message of 524,280 bytes stays in the
    // heap.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace bench
