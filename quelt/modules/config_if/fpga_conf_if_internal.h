// Pieces of the Intel configuration-interface client shared between its units.
#ifndef QUELT_MODULES_FPGA_CONF_IF_INTERNAL_H
#define QUELT_MODULES_FPGA_CONF_IF_INTERNAL_H

#include <algorithm>
#include <cstdint>

#include "modules/config_if/config_port.h"
#include "quelt/fpga_conf_if.h"

namespace quelt {
// Seconds a configuration waits for CONF_DONE after the clock starts: the wait value in whole
// seconds plus one, and never less than two.
constexpr uint32_t conf_time_limit_s(uint32_t wait_ms) {
    return std::max<uint32_t>(wait_ms / 1000 + 1, 2);
}
// The client's control and status operations, for the shared pulse-and-settle step.
const cfgport::PortOps& intel_ops();
// The flushes with the last status byte read kept in *status whatever step failed.
quelt_status intel_flush(quelt_module* m, uint8_t control, const char* caller, uint8_t* status);
}  // namespace quelt

#endif
