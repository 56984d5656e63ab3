// Up/down cycles on one rig. A cycle brings the system up (every configured bitstream loaded)
// and down again; a faulty cycle injects one fault first and then demands that the bring-up ends
// with the fault's status and message, and that after taking the fault back a power-down and a
// fresh bring-up succeed. Every success is checked against what the emulator holds. Each call
// into the library runs under the watchdog.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <random>

#include "up_faults.h"
#include "up_rig.h"
#include "watchdog.h"

namespace soak {

struct UpTotals {
    std::atomic<uint64_t> systems{0};  // layouts built and opened
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> ups{0};  // bring-ups run, the failing ones included
    std::atomic<uint64_t> faults{0};
    std::atomic<uint64_t> survived{0};  // faults that ended as expected and were recovered from
    std::atomic<uint64_t> wrong{0};
    std::atomic<uint64_t> given_up{0};  // handles that refused to close twice (a failure)
    std::array<std::atomic<uint64_t>, kUpFaults> by_fault{};
};

// One cycle; a fault with probability `fault_percent` %, the kinds taken in `turns`. False after
// a wrong answer (the rig's state is then unknown: the caller builds a new one).
bool up_cycle(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals, std::mt19937_64& rng,
              unsigned fault_percent, FaultTurns& turns);

// Opens the rig's system under the watchdog; false (counted as a wrong answer) when it fails.
bool open_rig(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals);

}  // namespace soak
