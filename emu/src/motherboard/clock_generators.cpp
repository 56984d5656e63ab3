// Clock generators of both generations: a generator locks after a complete reconfiguration
// whose counters, power, lock and filter registers are set and whose VCO lies in 600..1200 MHz.
#include "emu/clock_models.h"

namespace vemu {

namespace {

// The VCO range includes both of its ends.
constexpr uint64_t kVcoMin = 600000000u, kVcoMax = 1200000000u;
constexpr int kBusReference = 4;

// Divider of a counter register pair: high (bits 6-11) plus low (0-5), 1 with no-count set.
// A time of 0 in its 6-bit field counts 64 (how divider 128 is written).
uint32_t divider(uint32_t first, uint32_t second) {
    // The no-count bit, bit 6 of the second register, forces a divide by 1.
    if (second >> 6 & 1) return 1;
    const auto time = [](uint32_t field) { return field == 0 ? 64u : field; };
    // For example, a first register of 0x0041 divides by 1 + 1 = 2, and 0 divides by 64 + 64 =
    // 128.
    return time(first >> 6 & 0x3F) + time(first & 0x3F);
}

}  // namespace

uint32_t first_generation_reference(uint16_t select, const std::array<uint32_t, 4>& ext_hz) {
    // Select values 0 to 2 pick local oscillators. Value 3 gives no reference, a 0 Hz VCO that can
    // never lock. Values 4 to 7 pick external inputs 0 to 3.
    switch (select & 7) {
        case 0:
            return 125000000u;
        case 1:
            return 60000000u;
        case 2:
            return 18432000u;
        case 3:
            return 0;
        default:
            return ext_hz[static_cast<size_t>((select & 7) - 4)];
    }
}

uint32_t second_generation_reference(uint8_t input, const std::array<uint32_t, 4>& ext_hz) {
    static const uint32_t kLocal[4] = {0, 18432000u, 60000000u, 125000000u};  // inputs 4..7
    // Inputs 0 to 3 are external and 4 to 7 are local, with input 4 giving 0 Hz. Input comes from
    // a 3-bit field, and & 3 keeps the table index in range.
    return input < 4 ? ext_hz[input] : kLocal[(input - 4) & 3];
}

// As a side effect, sets or clears the clock's bit in b.locked, so lock_flags reflects each
// clock's latest attempt. For example, a 125 MHz reference with m = 8 gives a 1 GHz VCO and
// passes, while m = 10 gives 1.25 GHz and fails. The product is taken in 64 bits.
bool ClockChain::generator_ok(Board& b, int clock, uint64_t ref_hz, uint32_t m, uint32_t d,
                              bool powered, bool lock_set) {
    const uint64_t vco = ref_hz * m;
    const bool ok = powered && lock_set && d > 0 && vco >= kVcoMin && vco <= kVcoMax &&
                    !(b.never_locks >> clock & 1);
    if (ok)
        b.locked = static_cast<uint8_t>(b.locked | 1u << clock);
    else
        b.locked = static_cast<uint8_t>(b.locked & ~(1u << clock));
    return ok;
}

std::optional<ClockChain::Generated> ClockChain::drp_write(int board, uint16_t address,
                                                           uint16_t mask, uint16_t value,
                                                           const std::array<uint32_t, 4>& ext_hz) {
    std::lock_guard lock(mu_);
    Board& b = boards_.at(static_cast<size_t>(board));
    // An address holds 1024 per clock and 8 per register. For example, 0x0D40 is clock 3, register
    // 0x140 / 8 = 0x28.
    const int clock = address / 1024;
    const int reg = address % 1024 / 8;
    if (clock > 7) return std::nullopt;
    auto& regs = b.drp[static_cast<size_t>(clock)];
    regs[reg] = static_cast<uint16_t>((regs[reg] & ~mask) | (value & mask));
    // Only a write to register 0 starts a reconfiguration. It uses the written value, not the
    // masked merge, for the hold bit and the reference select.
    if (reg != 0) return std::nullopt;
    // While the generator is held it reports 0 Hz and leaves the lock bits unchanged.
    if (value & 0x8000) return Generated{clock, 0};  // held
    const uint32_t ref = first_generation_reference(value, ext_hz);
    // Registers 0x14 and 0x15 give the feedback multiplier, and 0x08 and 0x09 the output divider.
    // For example, 125 MHz with m = 8 and d = 8 gives 125 MHz.
    const uint32_t m = divider(regs[0x14], regs[0x15]);
    const uint32_t d = divider(regs[0x08], regs[0x09]);
    const bool powered = regs[0x28] == 0xFFFF;
    const bool lock_set =
        regs[0x18] != 0 && regs[0x19] != 0 && regs[0x1A] != 0 && regs[0x4E] != 0 && regs[0x4F] != 0;
    if (!generator_ok(b, clock, ref, m, d, powered, lock_set)) return Generated{clock, 0};
    return Generated{clock, static_cast<uint32_t>(uint64_t{ref} * m / d)};
}

// Returns the output frequency and the reference frequency. The reference is reported even when
// the generator fails and its output is 0. Offsets never written read as 0, and only their low 16
// bits count.
std::pair<uint32_t, uint32_t> ClockChain::axi_generator(int board, int clock,
                                                        const std::map<uint32_t, uint32_t>& regs,
                                                        const std::array<uint32_t, 4>& ext_hz) {
    std::lock_guard lock(mu_);
    Board& b = boards_.at(static_cast<size_t>(board));
    const auto at = [&regs](uint32_t offset) {
        auto it = regs.find(offset);
        return it == regs.end() ? 0u : it->second & 0xFFFF;
    };
    const uint32_t ref =
        second_generation_reference(crossbar_input(b, kBusReference, 0, clock), ext_hz);
    const uint32_t m = divider(at(0x340), at(0x344));
    const uint32_t d = divider(at(0x304), at(0x308));
    const bool lock_set =
        at(0x348) != 0 && at(0x34C) != 0 && at(0x350) != 0 && at(0x354) != 0 && at(0x358) != 0;
    if (!generator_ok(b, clock, ref, m, d, at(0x300) == 0xFFFF, lock_set)) return {0, ref};
    return {static_cast<uint32_t>(uint64_t{ref} * m / d), ref};
}

uint8_t ClockChain::lock_flags(int board) {
    std::lock_guard lock(mu_);
    // Bit c is set while clock c is locked.
    return boards_.at(static_cast<size_t>(board)).locked;
}

}  // namespace vemu
