// Alignment PLL images: where each counter, lock and filter field sits in the registers of a
// first- or second-generation block, and the write of an image through the block's PLL port.
#include "clock/align/align_internal.h"
#include "clock/mmcm/mmcm_internal.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock_align.h"

namespace clockmgmt {

namespace {

// The first six fields are read from a counter by counter_field. The rest come from the lock word
// or the filter value through lock_field, and each function returns 0 for the other group.
enum Field {
    kHigh,
    kLow,
    kEdge,
    kNoCount,
    kPhaseMux,
    kDelay,
    kUnlock,
    kSatHigh,
    kLockCount,
    kFbDelay,
    kRefDelay,
    kFilter
};
// Source ids that follow the output counters 0..5 in the first-generation table. gen2_first_index
// and place_gen2 compare counter ids against kFb and kIn.
constexpr int kFb = 6, kIn = 7, kLockFilter = 8;

// One bit of a first-generation image. bit of register index receives bit field_bit of field,
// taken from the counter or lock/filter group named by source. For example, {5, 15, 0, kDelay, 5}
// puts bit 5 of counter 0's delay into bit 15 of index 5.
struct Cell {
    uint8_t index, bit, source;
    Field field;
    uint8_t field_bit;
};

// First-generation blocks scatter the fields over indices 5..29.
constexpr Cell kGen1[] = {{5, 15, 0, kDelay, 5},
                          {5, 13, 0, kDelay, 4},
                          {5, 11, 0, kDelay, 2},
                          {5, 10, 0, kDelay, 3},
                          {5, 9, 0, kDelay, 1},
                          {5, 8, 0, kDelay, 0},
                          {6, 15, 1, kLow, 4},
                          {6, 14, 1, kLow, 5},
                          {6, 13, 1, kLow, 3},
                          {6, 12, 1, kNoCount, 0},
                          {6, 11, 1, kLow, 1},
                          {6, 10, 1, kLow, 2},
                          {6, 9, 1, kDelay, 5},
                          {6, 7, 1, kDelay, 3},
                          {6, 6, 1, kDelay, 2},
                          {6, 5, 1, kDelay, 0},
                          {6, 4, 1, kDelay, 1},
                          {6, 2, 0, kEdge, 0},
                          {7, 12, 1, kHigh, 5},
                          {7, 11, 1, kHigh, 3},
                          {7, 10, 1, kHigh, 4},
                          {7, 9, 1, kHigh, 2},
                          {7, 8, 1, kHigh, 1},
                          {7, 7, 1, kHigh, 0},
                          {7, 6, 1, kPhaseMux, 0},
                          {7, 4, 1, kEdge, 0},
                          {7, 1, 1, kPhaseMux, 1},
                          {7, 0, 1, kPhaseMux, 2},
                          {8, 15, 2, kPhaseMux, 2},
                          {8, 13, 2, kLow, 5},
                          {8, 12, 2, kPhaseMux, 1},
                          {8, 11, 2, kNoCount, 0},
                          {8, 10, 2, kLow, 4},
                          {8, 9, 2, kLow, 3},
                          {8, 8, 2, kLow, 2},
                          {8, 7, 2, kLow, 0},
                          {8, 6, 2, kDelay, 5},
                          {8, 5, 2, kDelay, 3},
                          {8, 4, 2, kDelay, 4},
                          {8, 3, 2, kDelay, 1},
                          {8, 2, 2, kDelay, 2},
                          {8, 1, 2, kDelay, 0},
                          {9, 15, 3, kDelay, 0},
                          {9, 14, 3, kDelay, 1},
                          {9, 13, 0, kPhaseMux, 1},
                          {9, 12, 0, kPhaseMux, 2},
                          {9, 9, 2, kHigh, 4},
                          {9, 7, 2, kHigh, 3},
                          {9, 6, 2, kHigh, 2},
                          {9, 5, 2, kHigh, 0},
                          {9, 4, 2, kHigh, 1},
                          {9, 3, 2, kEdge, 0},
                          {9, 2, 2, kPhaseMux, 0},
                          {10, 14, 3, kEdge, 0},
                          {10, 11, 3, kPhaseMux, 1},
                          {10, 10, 3, kPhaseMux, 2},
                          {10, 9, 3, kLow, 5},
                          {10, 8, 3, kLow, 4},
                          {10, 7, 3, kNoCount, 0},
                          {10, 6, 3, kLow, 2},
                          {10, 5, 3, kLow, 0},
                          {10, 4, 3, kLow, 1},
                          {10, 3, 3, kDelay, 4},
                          {10, 2, 3, kDelay, 5},
                          {10, 1, 3, kDelay, 3},
                          {11, 15, 0, kLow, 5},
                          {11, 14, 4, kDelay, 5},
                          {11, 13, 4, kDelay, 0},
                          {11, 12, 4, kDelay, 3},
                          {11, 11, 4, kDelay, 1},
                          {11, 10, 4, kDelay, 2},
                          {11, 9, 0, kLow, 4},
                          {11, 7, 3, kHigh, 5},
                          {11, 6, 3, kHigh, 4},
                          {11, 5, 3, kHigh, 3},
                          {11, 3, 3, kHigh, 1},
                          {11, 2, 3, kHigh, 2},
                          {11, 1, 3, kPhaseMux, 0},
                          {11, 0, 3, kHigh, 0},
                          {12, 15, 4, kHigh, 1},
                          {12, 14, 4, kHigh, 2},
                          {12, 13, 4, kPhaseMux, 0},
                          {12, 12, 4, kHigh, 0},
                          {12, 10, 4, kEdge, 0},
                          {12, 7, 4, kPhaseMux, 2},
                          {12, 6, 4, kPhaseMux, 1},
                          {12, 5, 4, kLow, 4},
                          {12, 4, 4, kLow, 5},
                          {12, 3, 4, kLow, 3},
                          {12, 2, 4, kNoCount, 0},
                          {12, 1, 4, kLow, 1},
                          {12, 0, 4, kLow, 2},
                          {13, 15, 5, kLow, 2},
                          {13, 14, 5, kLow, 3},
                          {13, 13, 5, kLow, 0},
                          {13, 12, 5, kLow, 1},
                          {13, 11, 5, kDelay, 4},
                          {13, 10, 5, kDelay, 5},
                          {13, 9, 5, kDelay, 3},
                          {13, 8, 5, kDelay, 2},
                          {13, 7, 5, kDelay, 1},
                          {13, 6, 0, kLow, 3},
                          {13, 5, 0, kLow, 0},
                          {13, 4, 0, kLow, 2},
                          {13, 2, 4, kHigh, 5},
                          {13, 1, 4, kHigh, 3},
                          {13, 0, 4, kHigh, 4},
                          {14, 15, 5, kHigh, 4},
                          {14, 14, 5, kHigh, 5},
                          {14, 13, 5, kHigh, 2},
                          {14, 12, 5, kHigh, 3},
                          {14, 11, 5, kHigh, 0},
                          {14, 10, 5, kHigh, 1},
                          {14, 9, 5, kPhaseMux, 0},
                          {14, 8, 5, kEdge, 0},
                          {14, 5, 5, kPhaseMux, 2},
                          {14, 3, 5, kLow, 5},
                          {14, 2, 5, kPhaseMux, 1},
                          {14, 1, 5, kNoCount, 0},
                          {14, 0, 5, kLow, 4},
                          {15, 15, kFb, kLow, 4},
                          {15, 14, kFb, kLow, 5},
                          {15, 13, kFb, kLow, 3},
                          {15, 12, kFb, kNoCount, 0},
                          {15, 11, kFb, kLow, 1},
                          {15, 10, kFb, kLow, 2},
                          {15, 9, kFb, kLow, 0},
                          {15, 8, kFb, kDelay, 5},
                          {15, 7, kFb, kDelay, 4},
                          {15, 6, kFb, kDelay, 3},
                          {15, 5, kFb, kDelay, 1},
                          {15, 4, kFb, kDelay, 2},
                          {15, 3, 0, kNoCount, 0},
                          {15, 2, 0, kLow, 1},
                          {16, 14, 0, kHigh, 3},
                          {16, 13, 0, kHigh, 5},
                          {16, 12, 0, kHigh, 4},
                          {16, 11, kFb, kHigh, 4},
                          {16, 10, kFb, kHigh, 5},
                          {16, 9, kFb, kHigh, 3},
                          {16, 8, kFb, kHigh, 2},
                          {16, 7, kFb, kHigh, 1},
                          {16, 6, kFb, kHigh, 0},
                          {16, 5, kFb, kEdge, 0},
                          {16, 4, kFb, kPhaseMux, 0},
                          {16, 1, kFb, kPhaseMux, 1},
                          {16, 0, kFb, kPhaseMux, 2},
                          {17, 9, 3, kLow, 3},
                          {17, 8, 3, kDelay, 2},
                          {17, 7, 2, kHigh, 5},
                          {17, 6, 2, kLow, 1},
                          {17, 5, 1, kDelay, 4},
                          {17, 4, 1, kLow, 0},
                          {17, 3, 0, kHigh, 0},
                          {17, 2, 0, kPhaseMux, 0},
                          {17, 1, 0, kHigh, 2},
                          {17, 0, 0, kHigh, 1},
                          {18, 11, 5, kDelay, 0},
                          {18, 10, kFb, kDelay, 0},
                          {18, 9, 4, kLow, 0},
                          {18, 8, 4, kDelay, 4},
                          {19, 15, kIn, kHigh, 5},
                          {19, 13, kIn, kHigh, 4},
                          {19, 11, kIn, kHigh, 1},
                          {19, 10, kIn, kHigh, 2},
                          {19, 9, kIn, kLow, 0},
                          {19, 7, kIn, kLow, 5},
                          {19, 6, kIn, kLow, 2},
                          {19, 4, kIn, kEdge, 0},
                          {20, 15, kLockFilter, kUnlock, 1},
                          {20, 14, kLockFilter, kUnlock, 2},
                          {20, 12, kLockFilter, kUnlock, 0},
                          {20, 8, kLockFilter, kFilter, 6},
                          {20, 7, kLockFilter, kFilter, 7},
                          {21, 14, kIn, kNoCount, 0},
                          {21, 3, kLockFilter, kRefDelay, 3},
                          {21, 1, kLockFilter, kFbDelay, 2},
                          {21, 0, kLockFilter, kRefDelay, 4},
                          {22, 15, kLockFilter, kSatHigh, 5},
                          {22, 14, kLockFilter, kSatHigh, 3},
                          {22, 13, kLockFilter, kLockCount, 7},
                          {22, 12, kLockFilter, kSatHigh, 6},
                          {22, 10, kLockFilter, kSatHigh, 0},
                          {22, 8, kIn, kHigh, 3},
                          {22, 7, kIn, kLow, 1},
                          {22, 5, kIn, kHigh, 0},
                          {22, 3, kIn, kLow, 3},
                          {22, 1, kIn, kLow, 4},
                          {23, 5, kLockFilter, kSatHigh, 7},
                          {23, 3, kLockFilter, kUnlock, 8},
                          {23, 2, kLockFilter, kUnlock, 9},
                          {23, 1, kLockFilter, kLockCount, 3},
                          {23, 0, kLockFilter, kLockCount, 2},
                          {24, 15, kLockFilter, kFilter, 6},
                          {24, 14, kLockFilter, kFilter, 7},
                          {24, 13, kLockFilter, kFilter, 0},
                          {24, 11, kLockFilter, kFilter, 2},
                          {24, 10, kLockFilter, kFilter, 1},
                          {24, 9, kLockFilter, kFilter, 3},
                          {24, 8, kLockFilter, kFilter, 9},
                          {24, 7, kLockFilter, kFilter, 8},
                          {24, 6, kLockFilter, kLockCount, 6},
                          {24, 2, kLockFilter, kSatHigh, 9},
                          {24, 1, kLockFilter, kSatHigh, 8},
                          {25, 15, kLockFilter, kLockCount, 4},
                          {25, 14, kLockFilter, kLockCount, 5},
                          {25, 13, kLockFilter, kLockCount, 1},
                          {25, 12, kLockFilter, kSatHigh, 4},
                          {25, 11, kLockFilter, kSatHigh, 1},
                          {25, 10, kLockFilter, kSatHigh, 2},
                          {25, 9, kLockFilter, kLockCount, 0},
                          {25, 8, kLockFilter, kUnlock, 6},
                          {25, 7, kLockFilter, kRefDelay, 0},
                          {25, 6, kLockFilter, kRefDelay, 1},
                          {25, 5, kLockFilter, kRefDelay, 2},
                          {25, 4, kLockFilter, kUnlock, 3},
                          {25, 3, kLockFilter, kFbDelay, 3},
                          {25, 2, kLockFilter, kFbDelay, 1},
                          {25, 1, kLockFilter, kFbDelay, 4},
                          {25, 0, kLockFilter, kFbDelay, 0},
                          {26, 1, kLockFilter, kLockCount, 8},
                          {26, 0, kLockFilter, kLockCount, 9},
                          {29, 15, kLockFilter, kUnlock, 7},
                          {29, 14, kLockFilter, kUnlock, 4},
                          {29, 12, kLockFilter, kUnlock, 5}};

// The mask bit is always set, so a false bit is still written as 0 rather than skipped. Value bits
// are only ever ORed in, so the image must start zeroed, and two placements on the same bit
// combine by OR.
void put(vextrel_pll_image* image, int index, int bit, bool set) {
    image->mask[index] = static_cast<uint16_t>(image->mask[index] | 1u << bit);
    if (set) image->value[index] = static_cast<uint16_t>(image->value[index] | 1u << bit);
}

// Places `width` bits of `value` from bit `low` of register `index` on.
void put_bits(vextrel_pll_image* image, int index, int low, int width, uint32_t value) {
    // Bits are taken least significant first, and bits of value above width are dropped: width 6
    // of 0x45 places 0b000101.
    for (int i = 0; i < width; ++i) put(image, index, low + i, value >> i & 1);
}

// Maps a counter field to its value. For any lock or filter field it yields 0.
uint32_t counter_field(const PllCounter& c, Field f) {
    switch (f) {
        case kHigh:
            return c.count.high;
        case kLow:
            return c.count.low;
        case kEdge:
            return c.count.edge;
        case kNoCount:
            return c.count.no_count;
        case kPhaseMux:
            return c.phase_mux;
        case kDelay:
            // Only six delay bits exist in either layout, so delay 70 is placed as 6.
            return c.delay_time & 0x3F;
        default:
            return 0;
    }
}

// Splits the 64-bit lock word into fields: ref delay from bits 35..39, feedback delay from bits
// 30..34, lock count from bits 20..29, saturation high from bits 10..19, and unlock from bits
// 0..9. The filter is returned whole, and the table picks its bits. For example, lock = (1 << 20)
// | 5 gives lock count 1 and unlock 5.
uint32_t lock_field(int64_t lock, int32_t filter, Field f) {
    switch (f) {
        case kRefDelay:
            return static_cast<uint32_t>(lock >> 35 & 0x1F);
        case kFbDelay:
            return static_cast<uint32_t>(lock >> 30 & 0x1F);
        case kLockCount:
            return static_cast<uint32_t>(lock >> 20 & 0x3FF);
        case kSatHigh:
            return static_cast<uint32_t>(lock >> 10 & 0x3FF);
        case kUnlock:
            return static_cast<uint32_t>(lock & 0x3FF);
        case kFilter:
            return static_cast<uint32_t>(filter);
        default:
            return 0;
    }
}

// Second generation: outputs 0..4 at 8 + 2i, output 5 at 6, feedback at 20, input divider 22.
int gen2_first_index(int counter) {
    // Each counter owns two consecutive registers from the returned index. Counter 2 uses 12 and
    // 13, counter 5 uses 6 and 7, and the feedback counter uses 20 and 21.
    if (counter == 5) return 6;
    if (counter == kFb) return 20;
    return 8 + 2 * counter;
}

// In the first register, low sits in bits 0..5, high in bits 6..11 and phase mux in bits 13..15.
// Bit 12 gets no mask, so the write leaves it alone. The second register holds delay in bits 0..5,
// no_count in bit 6 and edge in bit 7.
void place_gen2(vextrel_pll_image* image, int counter, const PllCounter& c) {
    // The input divider packs low, high, no_count and edge into the single register 22 and has no
    // phase mux or delay.
    if (counter == kIn) {
        put_bits(image, 22, 0, 6, c.count.low);
        put_bits(image, 22, 6, 6, c.count.high);
        put_bits(image, 22, 12, 1, c.count.no_count);
        put_bits(image, 22, 13, 1, c.count.edge);
        return;
    }
    const int first = gen2_first_index(counter);
    put_bits(image, first, 0, 6, c.count.low);
    put_bits(image, first, 6, 6, c.count.high);
    put_bits(image, first, 13, 3, c.phase_mux);
    put_bits(image, first + 1, 0, 6, c.delay_time & 0x3F);
    put_bits(image, first + 1, 6, 1, c.count.no_count);
    put_bits(image, first + 1, 7, 1, c.count.edge);
    // Output 0 and the feedback counter clear bits 8, 9 and 11; the others bits 8 and 9.
    put_bits(image, first + 1, 8, 2, 0);
    if (counter == 0 || counter == kFb) put_bits(image, first + 1, 11, 1, 0);
}

}  // namespace

// The second generation uses the fixed packing of place_gen2. Every other generation walks the
// whole first-generation table and places, for each cell whose source equals counter, bit
// field_bit of that field. A counter id that appears in no cell places nothing.
void place_counter(vextrel_pll_image* image, int generation, int counter, const PllCounter& c) {
    if (generation == 2) {
        place_gen2(image, counter, c);
        return;
    }
    for (const Cell& cell : kGen1)
        if (cell.source == counter)
            put(image, cell.index, cell.bit, counter_field(c, cell.field) >> cell.field_bit & 1);
}

// When either lookup is negative, the function returns without touching the image, and a caller
// such as pll_init goes on to write the image without lock or filter bits. The filter is looked up
// with the "HIGH" setting.
void place_lock_filter(vextrel_pll_image* image, int generation, int32_t multiply) {
    const int64_t lock = vextrel_mmcm_lock_lookup(multiply);
    const int32_t filter = vextrel_mmcm_filter_lookup(multiply, "HIGH");
    if (lock < 0 || filter < 0) return;
    // On the second generation the two lookups only gate the placement. lock_filter_bits supplies
    // five words, and each mask chooses which of their bits land in indices 24, 25, 26, 78 and 79;
    // 0x03FF, for example, places bits 0..9 of the first word.
    if (generation == 2) {
        uint16_t bits[5];
        lock_filter_bits(multiply, bits);
        static const int kIndex[5] = {24, 25, 26, 78, 79};
        static const uint16_t kMask[5] = {0x03FF, 0x7FFF, 0x7FFF, 0x9900, 0x9990};
        for (int i = 0; i < 5; ++i)
            for (int b = 0; b < 16; ++b)
                if (kMask[i] >> b & 1) put(image, kIndex[i], b, bits[i] >> b & 1);
        return;
    }
    // On the first generation, only the table cells whose source is kLockFilter are placed, each
    // taking one bit of a lock word field or of the filter.
    for (const Cell& cell : kGen1)
        if (cell.source == kLockFilter)
            put(image, cell.index, cell.bit,
                lock_field(lock, filter, cell.field) >> cell.field_bit & 1);
}

}  // namespace clockmgmt
