// The firmware revisions this library supports, and the check of one motherboard against them.
#ifndef VEXTREL_SRC_REVISIONS_H
#define VEXTREL_SRC_REVISIONS_H

#include <cstdint>

#include "vextrel/handle.h"

namespace vextrel {

// Bits of the match mask: controller FPGA, clock FPGAs, CPLD.
enum : unsigned { kMatchCtrl = 1, kMatchClocks = 2, kMatchCpld = 4 };

bool hw_rev_supported(uint32_t hw_rev);
// The match mask of a motherboard whose revisions (and, on an SLT4-R3, cpld_rev) are read.
unsigned revision_match(const vextrel_motherboard& mb);
// The mask a board needs to pass: 7 on an SLT4-R3, 3 otherwise.
unsigned revision_match_needed(const vextrel_motherboard& mb);

}  // namespace vextrel

#endif
