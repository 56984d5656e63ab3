// Faults the up/down soak injects into an emulated system before a bring-up, each in one place
// drawn at random, and the status and message line the bring-up must end with.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "up_rig.h"

namespace soak {

// Faults of the configuration ports alternate with the others: a thread that starts at an even
// kind meets one of each first, whatever its layout.
enum class UpFault {
    pmbus_no_ack,       // a PVIO converter of a module answers nothing
    done_never_rises,   // a module's FPGA never finishes its configuration
    pmbus_pec,          // a PVIO converter's answers carry a wrong PEC
    init_b_low,         // a module's FPGA holds INIT_B low
    rail_never_good,    // a PVIO converter output never reports power good
    crc_error,          // a module's FPGA finds its data corrupt
    mgmt_error,         // a management controller refuses to switch P3V3 on
    dropped_chunk,      // a configuration-data message of a module is lost on the way
    link_drop,          // the link to the system breaks in the middle of the bring-up
    clock_never_locks,  // the generators of a motherboard never lock
};
constexpr int kUpFaults = 10;
const char* up_fault_name(UpFault f);

struct Injection {
    UpFault fault;
    size_t module = 0;  // faults of a module
    int board = 0;      // faults of a motherboard
    uint8_t converter = 0;
    std::string where;  // for the report
};

struct Expectation {
    int32_t status;
    int32_t other_status;  // also right (a broken link fails a read or a write, by timing)
    std::string message;   // a line of the bring-up's output that must be there; empty: the
                           // line of the failed step, which ends with the status's name
};

// Which faults one thread has injected: kinds are taken in turn from `first` on, a kind the
// layout cannot take stays owed until one can. Even a short run thus meets all of them.
struct FaultTurns {
    unsigned first = 0;
    std::array<uint64_t, kUpFaults> used{};
};
// The least used fault the layout can take (ties: the first from `turns.first` on); counts it.
UpFault next_fault(const UpRig& rig, FaultTurns& turns);
// Sets the fault's knob; the rig's system must be open and down.
Injection inject(UpRig& rig, UpFault fault, std::mt19937_64& rng);
// Takes the knob back (a one-shot knob the bring-up did not reach included).
void take_back(UpRig& rig, const Injection& injection);
// How the bring-up must end under the fault.
Expectation expectation(const UpRig& rig, const Injection& injection);

}  // namespace soak
