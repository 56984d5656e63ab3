// First step of the power-down on each motherboard: the module links go back to the SelectMAP
// paths and the link expansion towards the user designs is switched off, so nothing talks to a
// user FPGA while it loses power.
#include "core/log_macros.h"
#include "quelt/regif.h"
#include "system/up_down_internal.h"
#include "vextrel/errors.h"
#include "vextrel/up_down.h"

namespace power_down {
namespace {

int32_t write_reg(quelt_module* ctrl, uint16_t reg, uint16_t value) {
    return quelt_regif_write_16(ctrl, reg, 1, &value);
}

bool is_r3(const vextrel_motherboard& mb) {
    return mb.type == VEXTREL_MB_SLT4_R3 ||
           vextrel_mb_type_from_hw_rev(mb.hw_rev) == VEXTREL_MB_SLT4_R3;
}

bool is_slt1(const vextrel_motherboard& mb) {
    return mb.type == VEXTREL_MB_SLT1 || vextrel_mb_type_from_hw_rev(mb.hw_rev) == VEXTREL_MB_SLT1;
}

bool is_general_rev(uint32_t hw_rev) {
    return hw_rev <= 3 || hw_rev == 8 || hw_rev == 9;
}

// The open runs the power-down before it has read the hardware revisions; the expansion
// register depends on the revision, so an unidentified board is asked for it.
int32_t ensure_hw_rev(vextrel_motherboard* mb) {
    if (mb->type != 0) return E_VEXTREL_OK;
    uint16_t value = 0;
    int32_t s = quelt_regif_read_16(mb->ctrl, VEXTREL_REG_CTRL_HW_REV, 1, &value);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Communication to motherboard # %d failed: %s\n", mb->index + 1,
                      vextrel_error_name(s));
        return s;
    }
    mb->hw_rev = vextrel_hw_rev_from_register(value);
    return E_VEXTREL_OK;
}

// The register that disables the link expansion, or -1 for a revision without one.
int expansion_register(const vextrel_motherboard& mb) {
    if (is_r3(mb)) return VEXTREL_REG_CTRL_EXPANSION_R3;
    if (is_general_rev(mb.hw_rev)) return VEXTREL_REG_CTRL_EXPANSION;
    if (is_slt1(mb)) return VEXTREL_REG_CTRL_EXPANSION_R3;
    return -1;
}

int32_t to_selectmap(quelt_module* ctrl, uint16_t reg) {
    int32_t s = write_reg(ctrl, reg, 0);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to switch selectMAP to Select MAP: %s\n", vextrel_error_name(s));
    }
    return s;
}

}  // namespace

int32_t disable_links(vextrel_handle* system, int32_t index) {
    vextrel_motherboard* mb = &system->mb[index];
    int32_t s = to_selectmap(mb->ctrl, VEXTREL_REG_CTRL_USER_LINKS);
    if (s != E_VEXTREL_OK) return s;
    if ((s = ensure_hw_rev(mb)) != E_VEXTREL_OK) return s;
    if (is_r3(*mb) && (s = to_selectmap(mb->ctrl, VEXTREL_REG_CTRL_SMAP_SWITCH)) != E_VEXTREL_OK) {
        return s;
    }
    const int reg = expansion_register(*mb);
    if (reg < 0) {
        VEXTREL_ERROR("QUELT expander disable failed. Not recognized Motherboard version\n");
        return E_VEXTREL_UNKNOWN_MOTHERBOARD_TYPE;
    }
    if ((s = write_reg(mb->ctrl, static_cast<uint16_t>(reg), 0)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to disable QUELT expanding: %s\n", vextrel_error_name(s));
        return s;
    }
    VEXTREL_INFO("  QUELT disabled for all user FPGAs on motherboard_%d\n", index + 1);
    return E_VEXTREL_OK;
}

}  // namespace power_down
