// Pieces of the motherboard-to-motherboard alignment shared between its files: the blocks of
// the clock FPGAs and the placement of counters in a PLL image.
#ifndef VEXTREL_SRC_CLOCK_ALIGN_INTERNAL_H
#define VEXTREL_SRC_CLOCK_ALIGN_INTERNAL_H

#include <stdint.h>

#include "vextrel/clock_align.h"
#include "vextrel/handle.h"
#include "vextrel/mmcm.h"

namespace clockmgmt {

// One counter of an alignment PLL.
struct PllCounter {
    vextrel_mmcm_count count;
    uint8_t phase_mux;
    uint8_t delay_time;
};

// Counters 0..5 are outputs, 6 the feedback counter and 7 the input divider.
enum : int { kCounterFeedback = 6, kCounterInput = 7 };

void place_counter(vextrel_pll_image* image, int generation, int counter, const PllCounter& c);
// The lock and filter words of `multiply` (bandwidth "HIGH").
void place_lock_filter(vextrel_pll_image* image, int generation, int32_t multiply);

inline int generation_of(const vextrel_motherboard& mb) {
    return (mb.type & VEXTREL_MB_SECOND_GENERATION) ? 2 : 1;
}

// Base register of the alignment block of `clock` in a block of `generation`.
uint16_t block_base(int generation, int clock);
// The clock FPGA holding that block on board `mb`.
quelt_module* block_interface(const vextrel_motherboard& mb, int generation, int clock);

// Block registers from the base.
enum : uint16_t {
    kBlockPortValue = 2,
    kBlockTest = 5,
    kBlockHopPrev = 6,
    kBlockHopNext = 7,
    kBlockHistogram = 8
};

}  // namespace clockmgmt

#endif
