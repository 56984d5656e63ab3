// Register-interface figures against the raw TCP baseline, in one run: single 64-bit register
// read round trip, a 128-register run read, a 32-bit acknowledged write and the read-out phase of
// the tool's CAPTURE mode (256 reads of the 128-register sample window), each beside raw
// ping-pongs of the same byte counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emulated_session.h"
#include "quelt/quelt.h"
#include "raw_baseline.h"

namespace {
using Clock = std::chrono::steady_clock;
// The machine is shared and has few cores: each figure alternates batches of ours and of the
// baseline and keeps the best batch of each, so both see the same conditions.
constexpr int kRounds = 4000;
constexpr int kBatches = 5;

struct Session {
    bench::EmulatedSession session;  // default tree: 64-bit regif at 01-00
    quelt_module* regif = session.module({1, 0});
    quelt_domain* domain = session.domain();
    vemu::Emulator& emu = session.emu();
};

// Mean seconds per call of `op`, which must succeed.
template <typename Op>
double per_call(Op op, int rounds = kRounds) {
    op();  // warm-up
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (op() != E_QUELT_OK) {
            std::fprintf(stderr, "operation failed\n");
            std::exit(1);
        }
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

// Two routing levels (01-00): routing headers + header + payload words, 8 bytes each.
constexpr size_t wire_bytes(size_t payload_words) {
    return (2 + 1 + payload_words) * 8;
}

template <typename Op>
void report(Session& s, const char* what, Op op, size_t out, size_t back, const char* target) {
    double ours = 1e9, raw = 1e9;
    for (int b = 0; b < kBatches; ++b) {
        ours = std::min(ours, per_call(op));
        s.emu.clear_received();  // the emulator's record of requests would only grow
        raw = std::min(raw, bench::raw_ping_pong(out, back, kRounds));
    }
    std::printf(
        "%s (%zu B out / %zu B back): %.1f us | raw TCP ping-pong %.1f us | ratio %.2fx%s\n", what,
        out, back, ours * 1e6, raw * 1e6, ours / raw, target);
}
// The CAPTURE read-out: 256 window reads of 128 registers, as the tool makes them, against 256
// raw ping-pongs of the same sizes.
void report_capture(Session& s) {
    constexpr int kBlocks = 256, kRuns = 8;
    uint64_t window[128];
    auto read_out = [&]() -> quelt_status {
        for (int b = 0; b < kBlocks; ++b)
            if (quelt_status st = quelt_regif_read_64(s.regif, 0x8000, 128, window); st != 0)
                return st;
        return E_QUELT_OK;
    };
    double ours = 1e9, raw = 1e9;
    for (int b = 0; b < kBatches; ++b) {
        ours = std::min(ours, per_call(read_out, kRuns));
        s.emu.clear_received();
        raw =
            std::min(raw, kBlocks * bench::raw_ping_pong(wire_bytes(1), wire_bytes(128), kBlocks));
    }
    std::printf(
        "CAPTURE read-out (256 reads of 128 x 64 bit): %.2f ms | 256 raw TCP ping-pongs %.2f ms | "
        "ratio %.2fx (target <= 1.5x)\n",
        ours * 1e3, raw * 1e3, ours / raw);
}
}  // namespace

int main() {
    Session s;
    uint64_t one = 0;
    report(
        s, "regif read 1 x 64 bit", [&] { return quelt_regif_read_64(s.regif, 6, 1, &one); },
        wire_bytes(1), wire_bytes(1), " (target <= 1.3x)");
    std::vector<uint64_t> run(128);
    report(
        s, "regif read 128 x 64 bit",
        [&] { return quelt_regif_read_64(s.regif, 0, 128, run.data()); }, wire_bytes(1),
        wire_bytes(128), "");
    const uint32_t value = 0x12345678;
    report(
        s, "regif write 1 x 32 bit acknowledged",
        [&] { return quelt_regif_write_32(s.regif, 3, 1, &value); }, wire_bytes(2), wire_bytes(0),
        "");
    report_capture(s);
    return 0;
}
