// Firmware revisions of the motherboards: reading them, checking them against the supported
// lists and the short report of the open.
#include <cstdlib>
#include <string>

#include "core/lock_scope.h"
#include "core/log_macros.h"
#include "quelt/regif.h"
#include "quelt/status.h"
#include "system/open_steps.h"
#include "system/revisions.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"
#include "vextrel/lock.h"
#include "vextrel/mgmt.h"
#include "vextrel/system.h"

namespace vextrel {
namespace {
// Marks a revision slot for an FPGA that the board type does not have.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

// Two 16-bit registers read as one 32-bit value, the first register the low half.
int32_t read_pair(quelt_module* module, uint16_t reg, uint32_t* value) {
    // The buffer is zeroed before the read. *value is assembled and written even when the read
    // fails, so only the returned status tells whether it is valid.
    uint16_t halves[2] = {0, 0};
    int32_t s = quelt_regif_read_16(module, reg, 2, halves);
    *value = static_cast<uint32_t>(halves[0]) | static_cast<uint32_t>(halves[1]) << 16;
    return s;
}

// Fills rev in the order hw, ctrl, clk01, clk23, clk45, clk67 and returns at the first failed
// read. An SLT1 reads only its controller. An SLT4-R3 reads two clock FPGAs at register 64. Other
// types read four clock FPGAs at register 0.
int32_t read_revisions(vextrel_handle* h, const vextrel_motherboard& mb, uint32_t rev[6]) {
    uint16_t reg14 = 0;
    int32_t s = quelt_regif_read_16(mb.ctrl, VEXTREL_REG_CTRL_HW_REV, 1, &reg14);
    if (s != E_QUELT_OK) return s;
    // In simulation the hardware revision is fixed to 2 instead of being decoded from the
    // register.
    rev[0] = h->simulation ? 2 : vextrel_hw_rev_from_register(reg14);
    if ((s = read_pair(mb.ctrl, VEXTREL_REG_CTRL_REV_LOW, &rev[1])) != E_QUELT_OK) return s;
    // These slots are set before the type checks, so any slot a board type lacks holds kAbsent.
    rev[2] = rev[3] = rev[4] = rev[5] = kAbsent;
    if (mb.type == VEXTREL_MB_SLT1) return E_VEXTREL_OK;
    uint16_t clock_reg = mb.type == VEXTREL_MB_SLT4_R3 ? 64 : 0;
    if ((s = read_pair(mb.clk01, clock_reg, &rev[2])) != E_QUELT_OK) return s;
    if ((s = read_pair(mb.clk23, clock_reg, &rev[3])) != E_QUELT_OK) return s;
    if (mb.type == VEXTREL_MB_SLT4_R3) return E_VEXTREL_OK;
    if ((s = read_pair(mb.clk45, 0, &rev[4])) != E_QUELT_OK) return s;
    return read_pair(mb.clk67, 0, &rev[5]);
}

// Prints the revisions stored in mb, using the same per-type layout as report_firmware.
// check_revisions reports the hardware revision separately.
void report_unsupported(const vextrel_motherboard& mb, int32_t n) {
    VEXTREL_ERROR(
        "At least one FPGA on the motherboard_%d has unsupported HDL revisions which not "
        "supported by this software\n",
        n + 1);
    VEXTREL_ERROR("  revision of ctrlfpga :\t %d\n", mb.ctrl_rev);
    if (mb.type == VEXTREL_MB_SLT1) return;
    if (mb.type == VEXTREL_MB_SLT4_R3) {
        VEXTREL_ERROR("  revision of clkfpga0123:\t %d\n", mb.clk01_rev);
        VEXTREL_ERROR("  revision of clkfpga4567:\t %d\n", mb.clk23_rev);
        VEXTREL_ERROR("  revision of cpld:     \t %d\n", mb.cpld_rev);
        return;
    }
    VEXTREL_ERROR("  revision of clkfpga01:\t %d\n", mb.clk01_rev);
    VEXTREL_ERROR("  revision of clkfpga23:\t %d\n", mb.clk23_rev);
    VEXTREL_ERROR("  revision of clkfpga45:\t %d\n", mb.clk45_rev);
    VEXTREL_ERROR("  revision of clkfpga67:\t %d\n", mb.clk67_rev);
}

// Checks three things in order. First the hardware revision; then, on an SLT4-R3 only, it reads
// the CPLD revision into mb; then it compares the match mask with the needed mask. A mismatch
// fails with E_VEXTREL_INVALID_VERSION, unless VEXTREL_ENV_IGNORE_REVISIONS is set, in which case
// it only warns and succeeds.
int32_t check_revisions(vextrel_motherboard& mb, int32_t n) {
    if (!hw_rev_supported(mb.hw_rev)) {
        VEXTREL_ERROR(
            "motherboard_%d has a hardware revision of %d which is not supported by this "
            "software\n",
            n + 1, mb.hw_rev);
        return E_VEXTREL_INVALID_VERSION;
    }
    if (mb.type == VEXTREL_MB_SLT4_R3) {
        // cpld_rev is read only here, not in read_revisions, so revision_match sees a fresh CPLD
        // value only on this path.
        int32_t s = quelt_regif_read_16(mb.ctrl, VEXTREL_REG_CTRL_CPLD_REV, 1, &mb.cpld_rev);
        if (s != E_QUELT_OK) {
            VEXTREL_ERROR("Communication to motherboard # %d failed: %s\n", n + 1,
                          vextrel_error_name(s));
            return s;
        }
    }
    // The masks must be equal. For example, an SLT4-R3 whose controller and clocks match but whose
    // CPLD does not gives 3 against the needed 7, so it fails.
    if (revision_match(mb) == revision_match_needed(mb)) return E_VEXTREL_OK;
    report_unsupported(mb, n);
    if (!vextrel_env_is_set(VEXTREL_ENV_IGNORE_REVISIONS)) return E_VEXTREL_INVALID_VERSION;
    // A line of 108 '#' characters frames the warning above and below.
    std::string hashes(108, '#');
    VEXTREL_WARNING("%s\n", hashes.c_str());
    VEXTREL_WARNING(
        "# Environment variable LIBVEXTREL_IGNORE_REVISIONS is set and the hardware "
        "runs a uncontrolled firmware.   #\n");
    VEXTREL_WARNING("%s\n", hashes.c_str());
    return E_VEXTREL_OK;
}
}  // namespace

// The per-board firmware step of the open; it does nothing in simulation. It flushes the mailbox
// before any revision read. Then it stores the revisions in mb's fields, reads the ARM firmware
// text, and finally runs the check unless mode is VEXTREL_OPEN_IGNORE_REVISIONS.
int32_t check_board_firmware(vextrel_handle* h, int32_t n, int32_t mode) {
    vextrel_motherboard& mb = h->mb[n];
    if (h->simulation) {
        VEXTREL_INFO("Skipping mbox flush because we are running in simulation mode\n");
        VEXTREL_INFO(
            "Skipping (hardware) revision check because we are running in simulation mode\n");
        return E_VEXTREL_OK;
    }
    int32_t s = flush_mbox(&mb);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to flush MBOX: %s\n", vextrel_error_name(s));
        return s;
    }
    // Goes through the public getter, so the results land in mb's revision fields. Slots the board
    // type lacks receive kAbsent.
    s = vextrel_get_revisions(h, n, &mb.hw_rev, &mb.ctrl_rev, &mb.clk01_rev, &mb.clk23_rev,
                              &mb.clk45_rev, &mb.clk67_rev);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to read revision information from motherboard_%d: %s\n", n + 1,
                      vextrel_error_name(s));
        return s;
    }
    if ((s = read_arm_fw_revision(&mb)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to read revision ARM firmware revision from motherboard_%d: %s\n",
                      n + 1, vextrel_error_name(s));
        return s;
    }
    if (mode != VEXTREL_OPEN_IGNORE_REVISIONS) return check_revisions(mb, n);
    VEXTREL_WARNING("running with --ignore_revisions - no revision checks will be performed\n");
    return E_VEXTREL_OK;
}

void report_firmware(const vextrel_handle* h) {
    VEXTREL_INFO("Short FW revision report:\n");
    for (int32_t n = 0; n < h->mb_count; ++n) {
        const vextrel_motherboard& mb = h->mb[n];
        // A board whose ARM firmware text is null prints an empty string.
        const char* arm = mb.arm_fw_rev ? mb.arm_fw_rev : "";
        int hw = static_cast<int>(mb.hw_rev), ctrl = static_cast<int>(mb.ctrl_rev);
        if (mb.type == VEXTREL_MB_SLT1)
            VEXTREL_INFO("  MB%d: HW=%d CTRL=%d ARM=%s\n", n + 1, hw, ctrl, arm);
        else if (mb.type == VEXTREL_MB_SLT4_R3)
            VEXTREL_INFO("  MB%d: HW=%d CTRL=%d CLK0123=%d CLK4567=%d ARM=%s\n", n + 1, hw, ctrl,
                         static_cast<int>(mb.clk01_rev), static_cast<int>(mb.clk23_rev), arm);
        else
            VEXTREL_INFO("  MB%d: HW=%d CTRL=%d CLK01=%d CLK23=%d CLK45=%d CLK67=%d ARM=%s\n",
                         n + 1, hw, ctrl, static_cast<int>(mb.clk01_rev),
                         static_cast<int>(mb.clk23_rev), static_cast<int>(mb.clk45_rev),
                         static_cast<int>(mb.clk67_rev), arm);
    }
}

}  // namespace vextrel

extern "C" int32_t vextrel_get_revisions(vextrel_handle* h, int32_t mb, uint32_t* hw,
                                         uint32_t* ctrl, uint32_t* clk01, uint32_t* clk23,
                                         uint32_t* clk45, uint32_t* clk67) {
    // An out-of-range board index is reported as E_VEXTREL_MISSING_HANDLE, the same as a null
    // handle.
    if (h == nullptr || mb < 0 || mb >= h->mb_count) return E_VEXTREL_MISSING_HANDLE;
    uint32_t rev[6];
    // Reads into a local array under lockscope::locked, so the outputs are written only when every
    // read succeeded.
    int32_t s = lockscope::locked(h, [&] { return vextrel::read_revisions(h, h->mb[mb], rev); });
    if (s != E_VEXTREL_OK) return s;
    *hw = rev[0];
    *ctrl = rev[1];
    *clk01 = rev[2];
    *clk23 = rev[3];
    *clk45 = rev[4];
    *clk67 = rev[5];
    return E_VEXTREL_OK;
}

extern "C" int32_t vextrel_get_arm_fw_revision(vextrel_handle* h, int32_t mb, const char** text) {
    if (h == nullptr || mb < 0 || mb >= h->mb_count) return E_VEXTREL_MISSING_HANDLE;
    *text = h->mb[mb].arm_fw_rev;
    return E_VEXTREL_OK;
}
