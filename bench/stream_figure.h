// A streaming figure: our throughput against a raw loopback transfer of the same size, measured
// in alternating runs, with the CPU time per megabyte of each side beside it (the host's against
// the raw receiver's, the emulator's against the raw sender's).
#ifndef BENCH_STREAM_FIGURE_H
#define BENCH_STREAM_FIGURE_H

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>

#include "raw_baseline.h"
#include "thread_cpu.h"

namespace bench {

// One run of ours: the bytes it moved, its wall time and the CPU of both sides.
struct StreamRun {
    double bytes = 0;
    double seconds = 0;
    CpuSplit cpu;
};

// Started where the run's transfer starts; `done` where it ends (on the thread that drives the
// library).
class StreamClock {
  public:
    StreamClock() : cpu_(cpu_split()), start_(std::chrono::steady_clock::now()) {}
    StreamRun done(double bytes) const {
        const auto end = std::chrono::steady_clock::now();
        return {bytes, std::chrono::duration<double>(end - start_).count(), cpu_split() - cpu_};
    }

  private:
    CpuSplit cpu_;
    std::chrono::steady_clock::time_point start_;
};

// Which way the data of a figure flows: the side that receives it is set against the raw
// receiver, the side that sends it against the raw sender.
enum class Flow { to_host, from_host };

// Alternates `batches` runs of ours (`run` returns a StreamRun) and of a raw transfer of `total`
// bytes in `chunk`-byte sends, keeping the best of each: the highest bandwidth and the least CPU
// per megabyte. Prints the bandwidth line, then the CPU line.
template <typename Run>
void report_stream(const char* what, Run run, size_t total, size_t chunk, const char* target,
                   int batches, Flow flow = Flow::to_host) {
    double ours = 0, raw = 0, host = 1e9, emu = 1e9, raw_recv = 1e9, raw_send = 1e9;
    for (int b = 0; b < batches; ++b) {
        const StreamRun r = run();
        const double mb = r.bytes / 1e6;
        ours = std::max(ours, r.bytes / r.seconds);
        host = std::min(host, r.cpu.host / mb);
        emu = std::min(emu, r.cpu.emulator / mb);
        const RawTransfer t = raw_loopback_transfer(chunk, total);
        raw = std::max(raw, t.bytes_per_second);
        raw_recv = std::min(raw_recv, t.receive_cpu / (total / 1e6));
        raw_send = std::min(raw_send, t.send_cpu / (total / 1e6));
    }
    std::printf("%s: %.0f MB/s | raw loopback %.0f MB/s | ratio %.2f%s\n", what, ours / 1e6,
                raw / 1e6, ours / raw, target);
    const bool in = flow == Flow::to_host;
    const double host_raw = in ? raw_recv : raw_send, emu_raw = in ? raw_send : raw_recv;
    std::printf(
        "  CPU per MB: host %.0f us | raw %s %.0f us | ratio %.2fx%s; emulator %.0f us | raw %s "
        "%.0f us | ratio %.2fx\n",
        host * 1e6, in ? "receive" : "send", host_raw * 1e6, host / host_raw,
        in ? " (target <= 2x)" : "", emu * 1e6, in ? "send" : "receive", emu_raw * 1e6,
        emu / emu_raw);
}

}  // namespace bench

#endif
