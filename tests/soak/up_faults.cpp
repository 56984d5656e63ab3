/*
 * Chooses, injects, takes back and predicts the faults of the up/down soak. next_fault picks a
 * kind by turns. inject draws a place with the caller's random engine and switches on the matching
 * emulator knob through set_knob; take_back switches the same knob off from the same Injection.
 * expectation maps an Injection to the statuses and the message line the bring-up must end with.
 * The Injection is the only state carried between these steps, and for link_drop its converter
 * field holds a message count instead of an address.
 */
#include "up_faults.h"

#include <algorithm>
#include <vector>

#include "emu/clock_models.h"
#include "emu/i2c_pmbus.h"
#include "quelt/status.h"
#include "vextrel/errors.h"
#include "vextrel/mgmt.h"

namespace soak {
namespace {

// Indexed by the enum's value, so the order must follow UpFault's declaration.
const char* const kNames[kUpFaults] = {
    "pmbus_no_ack", "done_never_rises", "pmbus_pec",     "init_b_low", "rail_never_good",
    "crc_error",    "mgmt_error",       "dropped_chunk", "link_drop",  "clock_never_locks"};

// The link breaks after this many of the host's messages at most: within the bring-up of even
// the smallest layout.
constexpr uint64_t kMostMessagesBeforeDrop = 400;

// One index, in.module, selects both the layout's module place and this emulated module.
vemu::FpgaModule& module_of(UpRig& rig, size_t i) {
    return rig.parts.fpga_modules[i];
}

std::shared_ptr<vemu::I2cPmbusDevice> converter(UpRig& rig, const Injection& in) {
    return module_of(rig, in.module).converters.at(in.converter);
}

// Both port fields are reset before anything is set, so a take-back clears the port and an
// injection leaves no earlier fault on it. Only the field the fault needs is then set.
void set_port_fault(UpRig& rig, const Injection& in, bool on) {
    auto port = rig.config_port(in.module);
    std::lock_guard<std::mutex> lock(port->mu);
    using F = vemu::ConfigPortState::Fault;
    port->fault = F::none;
    port->drop_tag = -1;
    if (!on) return;
    if (in.fault == UpFault::dropped_chunk) port->drop_tag = 0;
    if (in.fault == UpFault::done_never_rises) port->fault = F::done_never_rises;
    if (in.fault == UpFault::init_b_low) port->fault = F::init_b_stuck_low;
    if (in.fault == UpFault::crc_error) port->fault = F::crc_error;
}

// One switch serves both directions: inject passes on = true and take_back passes false.
void set_knob(UpRig& rig, const Injection& in, bool on) {
    switch (in.fault) {
        case UpFault::pmbus_no_ack:
            // Inverted: with the fault on, the converter stops acknowledging.
            return converter(rig, in)->set_acknowledge(!on);
        case UpFault::pmbus_pec:
            return converter(rig, in)->set_corrupt_pec(on);
        case UpFault::rail_never_good:
            return converter(rig, in)->set_never_good(0, on);
        case UpFault::done_never_rises:
        case UpFault::init_b_low:
        case UpFault::crc_error:
        case UpFault::dropped_chunk:
            return set_port_fault(rig, in, on);
        case UpFault::clock_never_locks: {
            const auto& board = rig.parts.boards[static_cast<size_t>(in.board)];
            return board->clocks->set_never_locks(board->clock_index, on ? 0xFF : 0);
        }
        case UpFault::mgmt_error:
            // One-shot: the bring-up sends the request to every board, so it is always used up.
            if (on)
                rig.parts.boards[static_cast<size_t>(in.board)]->firmware->fail_next(
                    MBOX_MSGTYPE_P3V3_ON, "soak: refused");
            return;
        case UpFault::link_drop:
            // The converter field holds a draw from 0 to 399, so the link breaks after 1 to 400 of
            // the host's messages; a draw of 0 breaks it after the first. Taking the knob back
            // passes 0.
            return rig.emu.knobs().drop_after(on ? 1 + static_cast<size_t>(in.converter) : 0);
    }
}

// True for the seven kinds placed on a module and one of its converters; the other three are
// placed on a motherboard.
bool module_fault(UpFault f) {
    return f != UpFault::clock_never_locks && f != UpFault::mgmt_error && f != UpFault::link_drop;
}

}  // namespace

const char* up_fault_name(UpFault f) {
    return kNames[static_cast<int>(f)];
}

namespace {

// Whether the layout can take the fault.
bool applicable(const UpRig& rig, UpFault f) {
    // Only clock_never_locks depends on the layout; it needs a layout with a clock.
    return f != UpFault::clock_never_locks || rig.layout.clock;
}

}  // namespace

// Scans every kind once, starting at turns.first and wrapping. Because the comparison is strict,
// the first kind found wins a tie. With first = 3 and all counts 0, kind 3 is picked; the next
// call picks 4. An inapplicable kind keeps its low count, so it is picked as soon as a layout can
// take it.
UpFault next_fault(const UpRig& rig, FaultTurns& turns) {
    int best = -1;
    for (unsigned i = 0; i < kUpFaults; ++i) {
        const int f = static_cast<int>((turns.first + i) % kUpFaults);
        if (!applicable(rig, static_cast<UpFault>(f))) continue;
        if (best < 0 || turns.used[static_cast<size_t>(f)] < turns.used[static_cast<size_t>(best)])
            best = f;
    }
    ++turns.used[static_cast<size_t>(best)];
    return static_cast<UpFault>(best);
}

Injection inject(UpRig& rig, UpFault fault, std::mt19937_64& rng) {
    Injection in;
    in.fault = fault;
    // Both the module and the board are drawn for every kind; a module fault then replaces the
    // board with its module's board.
    in.module = rng() % rig.layout.modules.size();
    in.board = static_cast<int>(rng() % static_cast<uint64_t>(rig.layout.boards));
    if (module_fault(fault)) {
        const ModulePlace& m = rig.layout.modules[in.module];
        in.board = m.board;
        // A converter the module switches on by itself is read, never judged, by the check.
        const vemu::FpgaModule& module = module_of(rig, in.module);
        // For rail_never_good, the module's self-switched converters are left out; every other
        // module fault may use any of its converters.
        std::vector<uint8_t> candidates;
        for (const auto& [address, device] : module.converters) {
            const bool own = std::find(module.self_switched.begin(), module.self_switched.end(),
                                       address) != module.self_switched.end();
            if (!own || fault != UpFault::rail_never_good) candidates.push_back(address);
        }
        in.converter = candidates[rng() % candidates.size()];
        // Boards are numbered from 1 in the report, so board 0 becomes "motherboard_1".
        in.where =
            "motherboard_" + std::to_string(m.board + 1) + "." + site_name(rig.layout, m.site);
    } else {
        in.where = "motherboard_" + std::to_string(in.board + 1);
    }
    if (fault == UpFault::link_drop)
        in.converter = static_cast<uint8_t>(rng() % kMostMessagesBeforeDrop);
    set_knob(rig, in, true);
    return in;
}

void take_back(UpRig& rig, const Injection& injection) {
    set_knob(rig, injection, false);
}

// The caller looks for the message as a substring of the bring-up's output and accepts either
// status. For most kinds both statuses are the same. For link_drop the message is empty, so the
// caller looks for the line of the failed step, which ends with the status's name, after a read or
// a write failure.
Expectation expectation(const UpRig& rig, const Injection& in) {
    const ModulePlace& m = rig.layout.modules[in.module];
    const std::string site = "<" + site_name(rig.layout, m.site) + ">";
    const std::string board = std::to_string(in.board + 1);
    switch (in.fault) {
        case UpFault::pmbus_no_ack:
            return {E_VEXTREL_I2C_NO_DEVICE, E_VEXTREL_I2C_NO_DEVICE, "FPGA module " + site};
        case UpFault::pmbus_pec:
            return {E_VEXTREL_INTERNAL_ERROR, E_VEXTREL_INTERNAL_ERROR, "FPGA module " + site};
        case UpFault::rail_never_good:
            return {E_VEXTREL_POWER_FAIL, E_VEXTREL_POWER_FAIL,
                    "Power-good check failed on FPGA module " + site};
        case UpFault::done_never_rises:
            return {E_QUELT_SELECTMAPIF_NO_DONE, E_QUELT_SELECTMAPIF_NO_DONE,
                    "Programming FPGA on site " + site + " failed"};
        case UpFault::init_b_low:
            return {E_QUELT_SELECTMAPIF_RESET, E_QUELT_SELECTMAPIF_RESET,
                    "Programming FPGA on site " + site + " failed"};
        case UpFault::crc_error:
        case UpFault::dropped_chunk:
            return {E_QUELT_SELECTMAPIF_INIT_B, E_QUELT_SELECTMAPIF_INIT_B,
                    "Programming FPGA on site " + site + " failed"};
        case UpFault::clock_never_locks:
            return {E_QUELT_TIMEOUT, E_QUELT_TIMEOUT,
                    "Failed to setup clock generator for clk_1 on motherboard_" + board};
        case UpFault::mgmt_error:
            return {E_VEXTREL_ARM_MBOX_ERROR, E_VEXTREL_ARM_MBOX_ERROR,
                    "Could not turn on P3V3 on motherboard " + board};
        case UpFault::link_drop:
            return {E_QUELT_BACKEND_READ_FAILED, E_QUELT_BACKEND_WRITE_FAILED, ""};
    }
    // Reached only for a value outside the enumerators.
    return {E_VEXTREL_OK, E_VEXTREL_OK, ""};
}

}  // namespace soak
