// Lock and loop-filter tables of the clock-management PLLs, indexed by the feedback multiplier,
// and their place in the lock and filter registers of a second-generation generator.
#include <array>
#include <cstring>

#include "clock/mmcm/mmcm_internal.h"
#include "core/log_macros.h"
#include "quelt/status.h"
#include "vextrel/mmcm.h"

namespace {

// One entry per feedback multiplier 1..64, and entry m - 1 belongs to multiplier m.
constexpr int kEntries = 64;

// Lock words: the lock detector waits longer for small multipliers (slow feedback) and its
// delay taps grow with the multiplier until they saturate.
constexpr std::array<int64_t, kEntries> lock_table() {
    std::array<int64_t, kEntries> t{};
    for (int m = 1; m <= kEntries; ++m) {
        // Delay grows by 3 from 6 at m = 1 up to 30 at m = 9, then stays 31. Count falls by 25
        // from 1000 down to 275 at m = 30, then stays 250.
        const int64_t delay = m < 10 ? 6 + 3 * (m - 1) : 31;
        const int64_t count = m < 31 ? 1000 - 25 * (m - 1) : 250;
        const int64_t saturation = 1001, unlock = 1;
        // Word layout: delay at bits 35-39 and again at 30-34, count at 20-29, saturation at 10-19
        // and unlock at 0-9. lock_filter_bits takes these fields apart again.
        t[m - 1] = delay << 35 | delay << 30 | count << 20 | saturation << 10 | unlock;
    }
    return t;
}

// Filter words: charge pump (bits 9-6), resistor (5-2) and high-frequency capacitor (1-0).
constexpr std::array<int32_t, kEntries> filter_table(bool high) {
    std::array<int32_t, kEntries> t{};
    for (int m = 1; m <= kEntries; ++m) {
        // For m = 10 with high bandwidth: pump 3 + 1 = 4, resistor 15 - 2 = 13, capacitor 0, so
        // the word is 4 << 6 | 13 << 2 = 308. Low bandwidth uses pump 2, resistor 15 - m/4 capped
        // at 0, and capacitor 3.
        const int pump = high ? (3 + m / 8 > 15 ? 15 : 3 + m / 8) : 2;
        const int resistor = 15 - (m / (high ? 5 : 4) > 15 ? 15 : m / (high ? 5 : 4));
        t[m - 1] = pump << 6 | resistor << 2 | (high ? 0 : 3);
    }
    return t;
}

// All three tables are built at compile time, so the lookups cost only an index.
constexpr auto kLock = lock_table();
constexpr auto kFilterHigh = filter_table(true);
constexpr auto kFilterLow = filter_table(false);

// Places value bits in the order given (most significant first) at the register bits listed.
uint16_t scatter(uint32_t value, int first_bit, const int* positions, int count) {
    // Bit first_bit - i of value goes to register bit positions[i]. Bits not listed stay 0.
    uint16_t r = 0;
    for (int i = 0; i < count; ++i)
        if (value >> (first_bit - i) & 1u) r = static_cast<uint16_t>(r | 1u << positions[i]);
    return r;
}

}  // namespace

extern "C" {

int64_t vextrel_mmcm_lock_lookup(int32_t multiply) {
    // Multipliers outside 1..64 give -1, which lock_filter_bits treats as no entry.
    if (multiply < 1 || multiply > kEntries) return -1;
    return kLock[multiply - 1];
}

int32_t vextrel_mmcm_filter_lookup(int32_t multiply, const char* bandwidth) {
    if (multiply < 1 || multiply > kEntries) return -1;
    // Only "LOW" or "low" selects the low table. Any other text, or null, gives the high one.
    const bool low =
        bandwidth && (std::strcmp(bandwidth, "LOW") == 0 || std::strcmp(bandwidth, "low") == 0);
    return (low ? kFilterLow : kFilterHigh)[multiply - 1];
}
}

namespace clockmgmt {

bool lock_filter_bits(int32_t multiply, uint16_t bits[5]) {
    const int64_t lock = vextrel_mmcm_lock_lookup(multiply);
    const int32_t filter = vextrel_mmcm_filter_lookup(multiply, "HIGH");
    if (lock < 0 || filter < 0) return false;
    // Register bit positions of filter bits 9..6 and 5..0. For filter 308 (bits 8, 5, 4, 2) this
    // gives 0x1000 and 0x9100.
    static const int kFilter1[] = {15, 12, 11, 8};
    static const int kFilter2[] = {15, 12, 11, 8, 7, 4};
    const auto field = [lock](int shift, int width) {
        return static_cast<uint16_t>(lock >> shift & ((1 << width) - 1));
    };
    // Register 0 gets the count, register 1 the lower delay copy with unlock, and register 2 the
    // upper delay copy with saturation.
    bits[0] = field(20, 10);
    bits[1] = static_cast<uint16_t>(field(30, 5) << 10 | field(0, 10));
    bits[2] = static_cast<uint16_t>(field(35, 5) << 10 | field(10, 10));
    bits[3] = scatter(static_cast<uint32_t>(filter), 9, kFilter1, 4);
    bits[4] = scatter(static_cast<uint32_t>(filter), 5, kFilter2, 6);
    return true;
}

}  // namespace clockmgmt

extern "C" {

int32_t SetMMCMLockFilter(int32_t multiply, uint16_t regs[5]) {
    // Only multipliers 2..64 are accepted here, although the tables start at 1.
    if (multiply < 2) {
        VEXTREL_ERROR("Multiply factor cannot be less then 2!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    if (multiply > 64) {
        VEXTREL_ERROR("Multiply factor cannot be greater then 64!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    uint16_t bits[5];
    if (!clockmgmt::lock_filter_bits(multiply, bits)) {
        VEXTREL_ERROR("Couldn't add PLL config");
        return E_QUELT_OK;
    }
    // Each mask is the complement of the bits that lock_filter_bits fills, for example 0x66FF
    // leaves 15, 12, 11 and 8 free. So regs must hold the current register values on entry, and
    // their other bits survive.
    static const uint16_t kKept[5] = {0xFC00, 0x8000, 0x8000, 0x66FF, 0x666F};
    // The offsets appear only in the debug message. Nothing is written to hardware here.
    static const uint16_t kOffsets[5] = {0x348, 0x34C, 0x350, 0x354, 0x358};
    static const char* const kNames[5] = {"Lock1", "Lock2", "Lock3", "Filter1", "Filter2"};
    for (int i = 0; i < 5; ++i) {
        regs[i] = static_cast<uint16_t>((regs[i] & kKept[i]) | bits[i]);
        VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK, "Setting 0x%.4x  0x%.4x to %s register\n", kOffsets[i],
                      regs[i], kNames[i]);
    }
    return E_QUELT_OK;
}
}
