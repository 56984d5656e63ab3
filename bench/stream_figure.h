// A streaming figure: our throughput against a raw loopback transfer of the same size, measured
// in pairs of runs, with the CPU time per megabyte of each side beside it (the host's against
// the raw receiver's, the emulator's against the raw sender's).
#ifndef BENCH_STREAM_FIGURE_H
#define BENCH_STREAM_FIGURE_H

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>

#include "paired_runs.h"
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

// Runs pairs of ours (`run` returns a StreamRun) and of a raw transfer of `total` bytes in
// `chunk`-byte sends within `budget`. Each figure is the median over the pairs of that pair's
// own ratio (bandwidth, CPU per megabyte of each side), with the quartiles beside it and, for
// the bandwidth, the best run of ours against the best of the baseline. Prints the
// bandwidth line, then the CPU line.
template <typename Run>
void report_stream(const char* what, Run run, size_t total, size_t chunk, const char* target,
                   const PairBudget& budget, Flow flow = Flow::to_host) {
    const bool in = flow == Flow::to_host;
    Samples ours, raw, ratio, host, emu, host_ratio, emu_ratio;
    const int pairs = run_pairs(budget, [&] {
        const StreamRun r = run();
        const RawTransfer t = raw_loopback_transfer(chunk, total);
        const double mb = r.bytes / 1e6, raw_mb = double(total) / 1e6;
        const double host_raw = (in ? t.receive_cpu : t.send_cpu) / raw_mb;
        const double emu_raw = (in ? t.send_cpu : t.receive_cpu) / raw_mb;
        ours.add(r.bytes / r.seconds);
        raw.add(t.bytes_per_second);
        ratio.add(r.bytes / r.seconds / t.bytes_per_second);
        host.add(r.cpu.host / mb);
        emu.add(r.cpu.emulator / mb);
        host_ratio.add(r.cpu.host / mb / host_raw);
        emu_ratio.add(r.cpu.emulator / mb / emu_raw);
    });
    std::printf(
        "%s: %.0f MB/s | raw loopback %.0f MB/s | ratio %.2f (median of %d pairs, quartiles "
        "%.2f-%.2f; best against best %.2f)%s\n",
        what, ours.median() / 1e6, raw.median() / 1e6, ratio.median(), pairs, ratio.low(),
        ratio.high(), ours.best() / raw.best(), target);
    std::printf(
        "  CPU per MB: host %.0f us | ratio to raw %s %.2fx (quartiles %.2f-%.2f)%s; emulator "
        "%.0f us | ratio to raw %s %.2fx\n",
        host.median() * 1e6, in ? "receive" : "send", host_ratio.median(), host_ratio.low(),
        host_ratio.high(), in ? " (target <= 2x)" : "", emu.median() * 1e6, in ? "send" : "receive",
        emu_ratio.median());
}

}  // namespace bench

#endif
