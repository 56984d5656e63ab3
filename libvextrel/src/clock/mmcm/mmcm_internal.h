// Register images of the clock-management PLLs shared by the generator, alignment and
// user-design clock manager code.
#ifndef VEXTREL_SRC_CLOCK_MMCM_INTERNAL_H
#define VEXTREL_SRC_CLOCK_MMCM_INTERNAL_H

#include <stdint.h>

#include "vextrel/mmcm.h"

namespace clockmgmt {

// The lock and filter values of `multiply` (bandwidth "HIGH") as they sit in the registers
// lock 1..3 and filter 1..2: lock count; feedback delay and unlock count; reference delay and
// saturation high; filter bits 9..6; filter bits 5..0. False when the tables have no entry.
bool lock_filter_bits(int32_t multiply, uint16_t bits[5]);

// First and second register of a counter: phase mux << 13 | high << 6 | low, and
// edge << 7 | no-count << 6 | delay time.
inline uint16_t counter_first(const vextrel_mmcm_count& c, const vextrel_mmcm_phase& p) {
    return static_cast<uint16_t>(p.phase_mux << 13 | c.high << 6 | c.low);
}
inline uint16_t counter_second(const vextrel_mmcm_count& c, const vextrel_mmcm_phase& p) {
    return static_cast<uint16_t>(c.edge << 7 | c.no_count << 6 | p.delay_time);
}

}  // namespace clockmgmt

#endif
