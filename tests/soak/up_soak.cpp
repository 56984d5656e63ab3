/*
 * Runs the up/down soak. Each of o.systems threads loops building an UpRig for a random layout,
 * opening it and running up to kCyclesPerLayout up/down cycles with injected faults. The main
 * thread polls every 200 ms, sets the stop flag when the time or cycle budget is spent, prints
 * progress at each report interval, then joins the threads and prints the totals. The threads
 * share the options, watchdog, totals and stop flag through Shared; each has its own random stream
 * and watchdog slot.
 */
#include "up_soak.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "faults.h"
#include "memory.h"
#include "messages.h"
#include "support/bitstreams.h"
#include "up_cycle.h"
#include "watchdog.h"

namespace soak {
namespace {

// Cycles on one system before the next layout is built (which also starts the emulator's
// records afresh).
constexpr uint64_t kCyclesPerLayout = 4;

// Holds references only; run_up_soak joins every thread before the referenced objects go out of
// scope.
struct Shared {
    const Options& o;
    Watchdog& watchdog;
    UpTotals& totals;
    StopFlag& stop;
};

bool budget_left(const Shared& s) {
    // max_ops 0 means no cycle limit; otherwise the limit is checked against the cycle count all
    // threads share.
    return !s.stop.is_set() && (s.o.max_ops == 0 || s.totals.cycles.load() < s.o.max_ops);
}

void run_layouts(Shared& s, uint64_t seed, unsigned first_fault) {
    std::mt19937_64 rng(seed);
    FaultTurns turns;
    turns.first = first_fault;
    // One slot per thread, reused by every rig this thread builds.
    Watchdog::Slot& slot = s.watchdog.slot();
    while (budget_left(s)) {
        // The layout and the rig's bitstream seed both come from this thread's rng, so a given
        // seed replays the same sequence of layouts.
        UpRig rig(random_layout(rng, static_cast<int>(s.o.boards)), static_cast<uint32_t>(rng()));
        ++s.totals.systems;
        if (s.o.verbose) std::fprintf(stderr, "soak: %s\n", layout_name(rig.layout).c_str());
        // When the rig cannot be opened no cycles run, and the loop moves on to the next layout;
        // the rig is destroyed first.
        if (!open_rig(rig, slot, s.totals)) continue;
        for (uint64_t c = 0; c < kCyclesPerLayout && budget_left(s); ++c)
            if (!up_cycle(rig, slot, s.totals, rng, s.o.fault_percent, turns)) break;
        rig.close();
        // Added after close, so a handle that refuses to close on this last close is counted too.
        s.totals.given_up += rig.given_up;
    }
}

// One line "soak: N what, M what, ...".
void print_counts(std::initializer_list<std::pair<uint64_t, const char*>> counts) {
    // The first count is preceded by "soak: ", every later one by ", ".
    const char* sep = "soak: ";
    for (const auto& [n, what] : counts) {
        std::printf("%s%llu %s", sep, static_cast<unsigned long long>(n), what);
        sep = ", ";
    }
    std::printf("\n");
}

void report(const UpTotals& t, long rss_start, long rss_end, size_t heap_end) {
    std::printf("soak: faults by kind:");
    for (int f = 0; f < kUpFaults; ++f)
        std::printf(" %s %llu;", up_fault_name(static_cast<UpFault>(f)),
                    static_cast<unsigned long long>(t.by_fault[static_cast<size_t>(f)]));
    std::printf("\n");
    print_counts({{t.systems, "systems built"},
                  {t.ups, "bring-ups"},
                  {t.given_up, "handles that refused to close"},
                  {message_count(), "library messages"}});
    std::printf("soak: RSS at start %ld KiB, at end %ld KiB (heap in use %zu KiB)\n", rss_start,
                rss_end, heap_end);
    print_counts({{t.cycles, "cycles"},
                  {t.faults, "faults injected"},
                  {t.survived, "faults survived"},
                  {t.wrong, "wrong answers"},
                  {0, "hangs"}});
    std::fflush(stdout);
}

}  // namespace

int run_up_soak(const Options& o) {
    // SLT4-R3 boards load their communication FPGAs from this file on every bring-up.
    testsupport::TempFile comm_bitstream(
        testsupport::with_crc_ones(testsupport::make_bitstream({})), ".bit");
    // Set with overwrite before any thread starts; comm_bitstream lives until after the join, so
    // the file stays in place for every bring-up.
    setenv("LIBVEXTREL_EPSILON_COM_BITFILE", comm_bitstream.path(), 1);
    Watchdog watchdog;
    UpTotals totals;
    StopFlag stop;
    Shared shared{o, watchdog, totals, stop};
    const long rss_start = rss_kib();
    std::printf(
        "soak: up/down cycles, %u system(s) side by side, seed %u, %.0f s; RSS at start "
        "%ld KiB\n",
        o.systems, o.seed, o.seconds, rss_start);
    std::fflush(stdout);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < o.systems; ++i)
        threads.emplace_back(run_layouts, std::ref(shared),
                             (o.seed + i + 1) * 0x9E3779B97F4A7C15ull, 2 * i % kUpFaults);
    const int64_t start = now_ms();
    int64_t next_report = start + o.report_ms;
    // The loop ends once wait_ms reports true.
    while (!stop.wait_ms(200)) {
        const int64_t now = now_ms();
        if (now - start >= static_cast<int64_t>(o.seconds * 1000) || !budget_left(shared))
            stop.set();
        if (now >= next_report) {
            // Adding the interval instead of using now keeps later reports on the same schedule.
            next_report += o.report_ms;
            std::printf("soak: %llds, %llu cycles, %llu faults, RSS %ld KiB, heap in use %zu KiB\n",
                        static_cast<long long>((now - start) / 1000),
                        static_cast<unsigned long long>(totals.cycles.load()),
                        static_cast<unsigned long long>(totals.faults.load()), rss_kib(),
                        heap_kib());
            std::fflush(stdout);
        }
    }
    for (auto& t : threads) t.join();
    report(totals, rss_start, rss_kib(), heap_kib());
    // The exit status is 0 only when no answer was wrong, no handle was given up and every
    // injected fault was survived.
    return totals.wrong == 0 && totals.given_up == 0 && totals.survived == totals.faults ? 0 : 1;
}

}  // namespace soak
