// The JTAG switch in clock FPGA 01.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/ctrlfpga.h"

namespace {

// The switch word that ctrlfpga_jtag_switch_on writes; ctrlfpga_jtag_switch_off writes 0 instead.
constexpr uint16_t kAllPaths = 15;

// All three public calls end here. A null board returns E_VEXTREL_MISSING_HANDLE before any
// register access. Otherwise `paths` is written unchanged to the JTAG switch register of clock
// FPGA 01 as an acknowledged write, and a failure is logged and its status returned.
int32_t set_jtag_switch(vextrel_motherboard* mb, uint16_t paths) {
    if (mb == nullptr) return E_VEXTREL_MISSING_HANDLE;
    const int32_t status = ctrlfpga::write_reg(mb->clk01, ctrlfpga::kClkRegJtagSwitch, paths);
    if (status != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to set JTAG switch: %s\n", vextrel_error_name(status));
    return status;
}

}  // namespace

extern "C" {

int32_t ctrlfpga_jtag_switch_on(vextrel_motherboard* mb) {
    return set_jtag_switch(mb, kAllPaths);
}

int32_t ctrlfpga_jtag_switch_off(vextrel_motherboard* mb) {
    return set_jtag_switch(mb, 0);
}

// The caller's word is passed through without any check against kAllPaths.
int32_t ctrlfpga_jtag_switch_set(vextrel_motherboard* mb, uint16_t paths) {
    return set_jtag_switch(mb, paths);
}
}
