// Worker loop and the closing health check of a rig.
#include "runner.h"

#include <cstdio>
#include <random>
#include <shared_mutex>

namespace soak {
namespace {

// Answers are matched per module, so threads on different modules of one system run at the same
// time; two threads on one module would take each other's answers, so a kind takes turns.
std::unique_lock<std::mutex> claim_kind(Crew& crew, std::mt19937_64& rng, Kind& kind) {
    kind = static_cast<Kind>(rng() % kKinds);
    return std::unique_lock<std::mutex>(crew.turn[static_cast<size_t>(kind)]);
}

// One operation on the open system; counts it and marks the system broken when it fails.
Result attempt(Crew& crew, Watchdog::Slot& slot, Kind kind, std::mt19937_64& rng) {
    uint64_t faults_at_start = crew.rig.faults.load();
    Result r;
    {
        Guard guard(slot, kind_name(kind), kind_bound_ms(kind));
        r = run_op(kind, crew.rig, rng);
    }
    crew.rig.forget_records();
    ++crew.totals.ops;
    ++crew.totals.by_kind[static_cast<size_t>(kind)];
    if (r == Result::ok) crew.rig.note_survived(faults_at_start);
    if (r == Result::failed) ++crew.totals.failed;
    if (r == Result::wrong) ++crew.totals.wrong;
    if (r != Result::ok) crew.rig.mark_broken();
    return r;
}

bool budget_left(const Crew& crew) {
    return crew.max_ops == 0 || crew.totals.ops.load() < crew.max_ops;
}

}  // namespace

void work(Crew& crew, uint64_t seed) {
    std::mt19937_64 rng(seed);
    Watchdog::Slot& slot = crew.watchdog.slot();
    while (!crew.stop.is_set() && budget_left(crew)) {
        Kind kind;
        auto held = claim_kind(crew, rng, kind);
        std::shared_lock<std::shared_mutex> gate(crew.rig.gate);
        if (crew.rig.broken() || crew.rig.system == nullptr) {
            gate.unlock();
            held.unlock();
            // Faults keep coming during the reopens, so a run of failed tries is no verdict yet;
            // final_check decides whether the system came back.
            if (!crew.rig.recover(slot)) ++crew.totals.reopen_runs_failed;
            continue;
        }
        attempt(crew, slot, kind, rng);
    }
}

bool final_check(Crew& crew, uint64_t seed) {
    std::mt19937_64 rng(seed);
    Watchdog::Slot& slot = crew.watchdog.slot();
    uint64_t faults = crew.rig.faults.load();
    for (int round = 0; round < 3; ++round) {
        if (!crew.rig.recover(slot)) continue;
        std::shared_lock<std::shared_mutex> gate(crew.rig.gate);
        bool all = true;
        for (int k = 0; k < kKinds && all; ++k)
            all = attempt(crew, slot, static_cast<Kind>(k), rng) == Result::ok;
        if (all) {
            crew.rig.note_survived(faults);
            return true;
        }
    }
    ++crew.totals.unrecovered;
    std::fprintf(stderr, "soak: system %d does not work after the faults stopped\n",
                 crew.rig.index);
    return false;
}

}  // namespace soak
