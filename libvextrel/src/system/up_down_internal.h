// Steps of the system power-down, one motherboard at a time.
#ifndef VEXTREL_SRC_UP_DOWN_INTERNAL_H
#define VEXTREL_SRC_UP_DOWN_INTERNAL_H

#include <stdint.h>

#include "vextrel/handle.h"

namespace power_down {

// Switches the module links of motherboard `index` away from the user designs and disables the
// link expansion.
int32_t disable_links(vextrel_handle* system, int32_t index);

// Powers down the FPGA modules on the sites of motherboard `index` (when its status shows them
// powered), then the motherboard. Returns the first failure.
int32_t power_down_board(vextrel_handle* system, int32_t index);

}  // namespace power_down

#endif
