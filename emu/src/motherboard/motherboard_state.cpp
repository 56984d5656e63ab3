// The shared state of one emulated motherboard: what the board's models change and tests read.
#include <stdexcept>

#include "emu/motherboard.h"

namespace vemu {

// Each getter returns a copy taken under the mutex, so callers can read while the models keep
// writing.
std::vector<SyncEvent> MotherboardState::events() {
    std::lock_guard lock(mu);
    return sync_events;
}

std::vector<SyncEvent> MotherboardState::unknown_events() {
    std::lock_guard lock(mu);
    return unknown_sync_events;
}

void MotherboardState::clear_unknown_events() {
    std::lock_guard lock(mu);
    unknown_sync_events.clear();
}

std::array<uint16_t, 4> MotherboardState::power() {
    std::lock_guard lock(mu);
    return site_power;
}

std::vector<uint16_t> MotherboardState::link_writes() {
    std::lock_guard lock(mu);
    return link_enable_writes;
}

uint16_t MotherboardState::jtag() {
    std::lock_guard lock(mu);
    return jtag_switch;
}

void MotherboardState::set_clock(int clock, ClockRun run, uint32_t hz) {
    // The range check comes before the lock, and out-of-range clocks throw without changing
    // anything.
    if (clock < 0 || clock > 7) throw std::invalid_argument("clock must be 0..7");
    std::lock_guard lock(mu);
    options.clock_run[clock] = run;
    options.clock_hz[clock] = hz;
}

// This is the number of reads a new gate survives before it closes; a negative value keeps gates
// open forever.
void MotherboardState::set_gate_reads(int reads) {
    std::lock_guard lock(mu);
    gate_reads = reads;
}

// Scripted counts are appended. count_for uses them first, in order, before computing any.
void MotherboardState::script_counts(const std::vector<uint16_t>& counts) {
    std::lock_guard lock(mu);
    scripted_counts.insert(scripted_counts.end(), counts.begin(), counts.end());
}

// Only SLT4-R3 links can be down. links_dead overrides clock_links_up. Otherwise position 0 needs
// bit 4 of the link enable word and any other position needs bit 5.
bool MotherboardState::clock_link_up(int position) {
    std::lock_guard lock(mu);
    if (options.variant != MbVariant::slt4_r3) return true;
    if (links_dead) return false;
    if (options.clock_links_up) return true;
    return (link_enable & (position == 0 ? 0x10 : 0x20)) != 0;
}

// Takes no lock itself, unlike the getters above.
uint16_t MotherboardState::count_for(uint32_t hz, uint16_t gate) {
    if (!scripted_counts.empty()) {
        const uint16_t c = scripted_counts.front();
        scripted_counts.pop_front();
        return c;
    }
    // The counter sees the clock for `gate` cycles of the 100 MHz reference.
    const uint64_t count = (uint64_t{hz} * gate + 50000000u) / 100000000u;
    // Saturates at 0xFFFF. For example, 200 MHz with a gate of 40000 gives 80000, which reads as
    // 65535.
    return count > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count);
}

}  // namespace vemu
