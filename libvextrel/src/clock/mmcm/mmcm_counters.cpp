// Counter and phase values of the clock-management PLLs, with 10 fractional bits as the
// reconfiguration rules of the PLLs compute them.
#include "core/log_macros.h"
#include "quelt/status.h"
#include "vextrel/mmcm.h"

extern "C" {

int32_t vextrel_mmcm_divider_regs(int32_t divide, uint16_t* first, uint16_t* second) {
    if (divide <= 0) {
        VEXTREL_ERROR("Division factor cannot be negative value of zero!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    if (divide > 128) {
        VEXTREL_ERROR("Division factor cannot be greater then 128!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    // Bits 8-11 of the second register are cleared either way.
    uint16_t s = *second & 0xF03F;
    if (divide == 1) {
        *second = static_cast<uint16_t>(s | 0x40);
        return E_QUELT_OK;
    }
    // Both times are 6-bit fields: 128 gives 64 in each, which the counter takes as 0, and
    // must not spill into the high field or into the kept bit 12.
    const auto high = static_cast<uint16_t>(divide / 2 & 0x3F);
    const auto low = static_cast<uint16_t>((divide / 2 + divide % 2) & 0x3F);
    *first = static_cast<uint16_t>((*first & 0x1000) | (high << 6) | low);
    *second = static_cast<uint16_t>(s | ((divide % 2) << 7));
    return E_QUELT_OK;
}

void vextrel_mmcm_count_calc(int32_t divide, int32_t duty, vextrel_mmcm_count* out) {
    if (divide <= 1) {
        *out = {1, 1, 0, 1};
        return;
    }
    const int64_t fixed_duty = int64_t{duty} * 1024 / 100000;
    const int64_t t = divide * fixed_duty;
    const int64_t halves = (t + 256) >> 9;  // rounded half up to one fractional bit
    int64_t high = (halves >> 1) & 0x7F;
    int64_t edge = halves & 1;
    if (high == 0) {
        high = 1;
        edge = 0;
    } else if (high == divide) {
        high = divide - 1;
        edge = 1;
    }
    const int64_t low = divide - high;
    out->high = static_cast<uint8_t>(high & 0x3F);
    out->low = static_cast<uint8_t>(low & 0x3F);
    out->edge = static_cast<uint8_t>(edge);
    out->no_count = 0;
}

void vextrel_mmcm_phase_calc(int32_t divide, int32_t phase, vextrel_mmcm_phase* out) {
    int64_t p = phase % 360000;
    if (p < 0) p += 360000;
    const int64_t fixed_phase = p * 1024 / 1000;
    const int64_t t = divide * fixed_phase / 360 + 64;  // rounded half up to 3 fractional bits
    out->delay_time = static_cast<uint8_t>((t >> 10) & 0x3F);
    out->phase_mux = static_cast<uint8_t>((t >> 7) & 0x7);
}
}
