// Raw baselines of the serial and PCIe links' stand-ins, measured without our code: a
// pseudo-terminal pair in raw mode and a Unix-domain SOCK_SEQPACKET pair.
#ifndef BENCH_LINK_BASELINE_H
#define BENCH_LINK_BASELINE_H

#include <cstddef>

namespace bench {
enum class RawLink { pty, seqpacket };

// Mean seconds per round trip: `out_bytes` one way, `back_bytes` back, `rounds` times.
double raw_link_ping_pong(RawLink link, size_t out_bytes, size_t back_bytes, int rounds);
// Bytes per second moving `total` bytes in writes of `chunk` bytes (at most 64 KiB on
// SOCK_SEQPACKET, where each write is one record).
double raw_link_bandwidth(RawLink link, size_t chunk, size_t total);
}  // namespace bench

#endif
