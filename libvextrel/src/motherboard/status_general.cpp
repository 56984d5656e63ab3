// Status report parts of the first-generation boards: the general motherboards read their clock
// FPGAs, an SLT1 its controller.
#include "core/log_macros.h"
#include "motherboard/status_internal.h"
#include "vextrel/errors.h"

namespace vextrel_status {
namespace {

// Order in which the bit pairs of a clock FPGA flag register land in the flag arrays.
constexpr int kPairSlot[8] = {0, 2, 4, 6, 1, 3, 5, 7};

void spread_pairs(uint16_t value, int base, vextrel_mb_status* status) {
    for (int k = 0; k < 8; ++k) {
        status->flags_a[base + kPairSlot[k]] = (value >> (2 * k)) & 1;
        status->flags_b[base + kPairSlot[k]] = (value >> (2 * k + 1)) & 1;
    }
}

}  // namespace

int32_t read_general(vextrel_motherboard* mb, vextrel_mb_status* status) {
    uint16_t value = 0;
    int32_t s = read_register(mb->clk45, kClk45RegSites, &value, false);
    if (s != E_VEXTREL_OK) return s;
    for (int i = 0; i < 4; ++i) status->site_bits[i] = (value >> i) & 1;
    status->site_bit4 = (value >> 4) & 1;
    if ((s = read_register(mb->clk01, kClk01RegFlags, &value, false)) != E_VEXTREL_OK) return s;
    spread_pairs(value, 0, status);
    if ((s = read_register(mb->clk23, kClk23RegFlags, &value, false)) != E_VEXTREL_OK) return s;
    spread_pairs(value, 8, status);
    // The first general boards carry no temperature sensors.
    if (mb->type == VEXTREL_MB_SLT4 && mb->hw_rev == 0) return E_VEXTREL_OK;
    return read_temperatures(mb, status);
}

int32_t read_slt1(vextrel_motherboard* mb, vextrel_mb_status* status) {
    uint16_t value = 0;
    int32_t s = read_register(mb->ctrl, kCtrlRegSlt1Flags, &value, false);
    if (s != E_VEXTREL_OK) return s;
    for (int i = 0; i < 4; ++i) {
        status->flags_a[i] = (value >> i) & 1;
        status->flags_b[i] = (value >> (i + 4)) & 1;
    }
    return E_VEXTREL_OK;
}

}  // namespace vextrel_status
