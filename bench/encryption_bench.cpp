// Encrypted against plain link, in one run: register round trip and bulk throughput both ways
// through an encryption module at the root, beside the same figures without encryption.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emulated_session.h"
#include "paired_runs.h"
#include "quelt/quelt.h"
#include "raw_baseline.h"

namespace {
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Session {
    bench::EmulatedSession session;
    quelt_module* regif = session.module({1, 0});
    quelt_domain* domain = session.domain();
    vemu::Emulator& emu = session.emu();
    explicit Session(bool encrypted)
        : session(make_tree(encrypted), encrypted ? " encrypt0 = { };" : "") {}
    static vemu::Tree make_tree(bool encrypted) {
        vemu::Tree t = vemu::Tree::default_tree();
        if (encrypted) t.add_encryption({});
        return t;
    }
};

struct Figures {
    double round_trip_s = 0, write_bps = 0, read_bps = 0;
};

// One batch of each figure on an open session.
void measure_batch(Session& s, Figures& f) {
    constexpr int kRounds = 2000, kBulk = 20;
    uint64_t v = 0;
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        if (quelt_regif_read_64(s.regif, 6, 1, &v) != E_QUELT_OK) std::exit(1);
    f.round_trip_s = seconds_since(start) / kRounds;
    constexpr uint16_t kRun = 65532;  // the largest write two routing levels allow
    std::vector<uint64_t> data(kRun, 0x0123456789ABCDEFull);
    start = Clock::now();
    for (int i = 0; i < kBulk; ++i)
        if (quelt_regif_write(s.regif, 0, kRun, data.data(), 64, i + 1 == kBulk, 10000) !=
            E_QUELT_OK)
            std::exit(1);
    f.write_bps = kBulk * (kRun + 4.0) * 8 / seconds_since(start);
    s.emu.clear_received();            // the emulator's record of requests would only grow
    constexpr uint16_t kRead = 65405;  // the largest answer the receive path takes
    start = Clock::now();
    for (int i = 0; i < kBulk; ++i)
        if (quelt_regif_read(s.regif, 0, kRead, data.data(), 64, 10000) != E_QUELT_OK) std::exit(1);
    f.read_bps = kBulk * (kRead + 3.0) * 8 / seconds_since(start);
    s.emu.clear_received();
}
}  // namespace

int main() {
    bench::keep_large_blocks();
    // The machine is shared and has few cores: batches of the two sessions run back to back in
    // pairs for a few seconds, and each figure is the median of the pairs' own ratios.
    Session plain_session(false), enc_session(true);
    bench::Samples round_trip, write, read, enc_read_bps, plain_read_bps;
    const int pairs = bench::run_pairs(bench::PairBudget{4.0, 5, 100}, [&] {
        Figures plain, enc;
        measure_batch(plain_session, plain);
        measure_batch(enc_session, enc);
        round_trip.add(enc.round_trip_s / plain.round_trip_s);
        write.add(enc.write_bps / plain.write_bps);
        read.add(enc.read_bps / plain.read_bps);
        enc_read_bps.add(enc.read_bps);
        plain_read_bps.add(plain.read_bps);
    });
    std::printf("medians of %d pairs of batches, encrypted against plain (quartiles)\n", pairs);
    std::printf("register round trip (01-00, one 64-bit read): ratio %.2fx (%.2f-%.2f)\n",
                round_trip.median(), round_trip.low(), round_trip.high());
    std::printf("bulk host->link (65,532-register writes): %.0f%% (%.0f-%.0f) (target >= 70%%)\n",
                100 * write.median(), 100 * write.low(), 100 * write.high());
    std::printf(
        "bulk link->host (65,405-register reads): encrypted %.0f MB/s | plain %.0f MB/s | "
        "%.0f%% (%.0f-%.0f) (target >= 60%%)\n",
        enc_read_bps.median() / 1e6, plain_read_bps.median() / 1e6, 100 * read.median(),
        100 * read.low(), 100 * read.high());
    return 0;
}
