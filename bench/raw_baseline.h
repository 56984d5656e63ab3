// Physical baselines measured in the same run as our figures: raw TCP ping-pong and raw
// loopback bandwidth over plain sockets on 127.0.0.1.
#ifndef BENCH_RAW_BASELINE_H
#define BENCH_RAW_BASELINE_H

#include <cstddef>

namespace bench {
// Mean seconds per round trip: the client sends `out_bytes`, a server thread answers with
// `back_bytes`, `rounds` times.
double raw_ping_pong(size_t out_bytes, size_t back_bytes, int rounds);
// One TCP connection moving `total` bytes in sends of `chunk` bytes: bytes per second, and the
// CPU seconds of the receiving and of the sending thread.
struct RawTransfer {
    double bytes_per_second = 0;
    double receive_cpu = 0;
    double send_cpu = 0;
};
RawTransfer raw_loopback_transfer(size_t chunk, size_t total);
// Bytes per second of raw_loopback_transfer.
double raw_loopback_bandwidth(size_t chunk, size_t total);
// Bytes per second of memcpy over blocks of `size` bytes.
double memcpy_bandwidth(size_t size);
// Seconds of process CPU time (user + system) used so far.
double process_cpu_seconds();
// Peak resident set size of the process in KiB.
long peak_rss_kib();
// Keeps freed large blocks in the heap: the emulator allocates each message it takes apart, and
// blocks of a largest message would otherwise be mapped, faulted in page by page and unmapped
// again for every message, which is the emulator's cost and not the link's.
void keep_large_blocks();
}  // namespace bench

#endif
