// Runs one inner operation of the board services under the system resource lock.
#ifndef VEXTREL_SRC_CTRLFPGA_LOCKED_H
#define VEXTREL_SRC_CTRLFPGA_LOCKED_H

#include "core/lock_scope.h"

namespace ctrlfpga {

using lockscope::locked;

}  // namespace ctrlfpga

#endif
