// Pieces of the motherboard status report, one per board generation, and the checks that a
// motherboard record is far enough set up to be asked.
#ifndef VEXTREL_SRC_STATUS_INTERNAL_H
#define VEXTREL_SRC_STATUS_INTERNAL_H

#include <stdint.h>

#include "vextrel/handle.h"
#include "vextrel/status.h"

namespace vextrel_status {

// The motherboard's own I2C bus: partial hierarchical address of length 1, element 4.
inline constexpr uint8_t kMbBus[2] = {1, 4};

// Controller and clock FPGA registers of the report.
enum : uint16_t {
    kCtrlRegStatus = 8,
    kCtrlRegSlt1Flags = 10,
    kClk45RegSites = 18,
    kClk01RegFlags = 10,
    kClk23RegFlags = 14
};

// True once the open has looked up the management channel (mailbox, or housekeeping on an
// SLT4-R3) through which every I2C device of the board is reached.
inline bool mgmt_ready(const vextrel_motherboard& mb) {
    return mb.type == VEXTREL_MB_SLT4_R3 ? mb.hk != nullptr : mb.mbox != nullptr;
}

// True when `mb` names a motherboard of the handle; otherwise reports it for `caller`.
bool valid_index(const vextrel_handle* system, int32_t mb, const char* caller);

// Reads a 16-bit register; a failure is reported as the critical "system register" error, with
// the status name when `with_name` is set.
int32_t read_register(quelt_module* module, uint16_t reg, uint16_t* value, bool with_name);

int32_t read_general(vextrel_motherboard* mb, vextrel_mb_status* status);
int32_t read_slt1(vextrel_motherboard* mb, vextrel_mb_status* status);
int32_t read_slt4_r3(vextrel_motherboard* mb, vextrel_mb_status* status);
int32_t read_temperatures(vextrel_motherboard* mb, vextrel_mb_status* status);

}  // namespace vextrel_status

#endif
