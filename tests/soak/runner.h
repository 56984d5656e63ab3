// The worker threads of one rig: random operations from several threads on the shared open
// system, one operation of each kind at a time (see claim_kind), each under the watchdog; a failure
// marks the system broken and the next worker through closes and reopens it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "faults.h"
#include "operations.h"
#include "rig.h"
#include "watchdog.h"

namespace soak {

struct Totals {
    std::atomic<uint64_t> ops{0};
    std::atomic<uint64_t> failed{0};
    std::atomic<uint64_t> wrong{0};
    std::atomic<uint64_t> unrecovered{0};
    std::atomic<uint64_t> reopen_runs_failed{0};  // recover() calls that gave up (faults kept on)
    std::array<std::atomic<uint64_t>, kKinds> by_kind{};
    std::array<std::atomic<uint64_t>, kFaults> faults{};
};

// What the workers of one rig share.
struct Crew {
    Rig& rig;
    Watchdog& watchdog;
    Totals& totals;
    StopFlag& stop;
    uint64_t max_ops;  // across all rigs; 0: no limit
    // Operations of one kind take turns: each kind talks to modules of its own, so operations of
    // different kinds run side by side on the one open system.
    std::array<std::mutex, kKinds> turn;
};

// One worker: operations until `crew.stop` (or the operation budget), seeded by `seed`.
void work(Crew& crew, uint64_t seed);

// After the faults have stopped: brings the rig back and runs each kind once; true when every
// one succeeded (all faults of the rig then count as survived).
bool final_check(Crew& crew, uint64_t seed);

}  // namespace soak
