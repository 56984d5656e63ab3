// Steps of the system open, each in the unit that holds it.
#ifndef VEXTREL_SRC_OPEN_STEPS_H
#define VEXTREL_SRC_OPEN_STEPS_H

#include <cstdint>

#include "vextrel/handle.h"

namespace vextrel {

// Looks a module up in the identified list: a missing module is E_QUELT_IDENTIFY_FAILED.
int32_t identify_module(vextrel_handle* h, const quelt_addr_t* addr, quelt_module** module);
// Walks the chain of motherboards and sets mb_count (simulation: looks for controllers only).
int32_t find_motherboards(vextrel_handle* h);
// Board variant, management channel, clock FPGAs, SelectMAP, voltage monitors, JTAG.
int32_t open_board_modules(vextrel_handle* h, int32_t n);
// Mailbox flush, revisions, firmware text and the revision check of one motherboard.
int32_t check_board_firmware(vextrel_handle* h, int32_t n, int32_t mode);
// The short firmware revision report.
void report_firmware(const vextrel_handle* h);

}  // namespace vextrel

#endif
