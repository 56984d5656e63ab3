// The vextrel_ctrl modules of the user designs: where they sit, what they report, SYNC delays.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "motherboard/ctrlfpga_regs.h"
#include "quelt/regif.h"
#include "vextrel/acm.h"
#include "vextrel/ctrlfpga.h"

using namespace ctrlfpga;

namespace {

// Finds the vextrel_ctrl register interface that a user design exposes at an FPGA site, decodes
// its revision, clock-use and flag words and each ACM's status and output count, and writes
// per-clock SYNC delays. Sites are numbered 0..3 and 15..18, and vextrel_acm_site_index folds them
// to 0..7 for the scan and for naming. Reading info always runs the scan first, and
// vextrel_ctrl_get_info runs the whole read under the handle's lock. kRevision is the only HDL
// revision accepted, and kOutputCount is the selector value that exposes an ACM's output count.
constexpr uint16_t kRevision = 1, kOutputCount = 1024;
// Offsets within a clock's four-register ACM window; writing the selector chooses what the value
// register returns.
enum : uint16_t { kSelector = 0, kValue = 2, kSyncDelay = 3 };

// Board revisions for which the F-named site labels are used instead of the T-named ones.
bool is_fa_board(uint32_t hw_rev) {
    return hw_rev == 0x8000 || hw_rev == 0x800F || hw_rev == 0x8001;
}

// Module port on the motherboard for a site: sites 0..3 map to ports 1..4, while 15..18 are used
// unchanged.
uint8_t port_of(int32_t site) {
    return static_cast<uint8_t>(site <= 3 ? site + 1 : site);
}

// A register of the clock's ACM port: 4c + offset.
uint16_t acm_reg(int32_t clock, uint16_t offset) {
    // Each clock owns four consecutive registers; e.g. clock 2 with kValue gives 4*2+2 = 10.
    return static_cast<uint16_t>(4 * clock + offset);
}

int32_t register_failure(int32_t s) {
    VEXTREL_ERROR("QUELT register access failed with code %d: %s\n", s, vextrel_error_name(s));
    return s;
}

// Reads the status and output count of the ACM on `clock`.
int32_t read_acm(quelt_module* m, int32_t clock, vextrel_site_clock_info* info) {
    // The selector must be written before each value read: 0 selects the status and kOutputCount
    // the output count. The first failure skips the remaining steps and is logged once.
    int32_t s = write_reg_noack(m, acm_reg(clock, kSelector), 0);
    if (s == E_VEXTREL_OK) s = read_reg(m, acm_reg(clock, kValue), &info->acm_status[clock]);
    if (s == E_VEXTREL_OK) s = write_reg_noack(m, acm_reg(clock, kSelector), kOutputCount);
    if (s == E_VEXTREL_OK) s = read_reg(m, acm_reg(clock, kValue), &info->acm_outputs[clock]);
    return s == E_VEXTREL_OK ? s : register_failure(s);
}

}  // namespace

extern "C" {

int32_t vextrel_acm_site_index(int32_t site) {
    // Sites 0..3 give indices 0..3 and 15..18 give 4..7; e.g. site 17 gives 6. Anything else gives
    // -1.
    if (site >= 0 && site <= 3) return site;
    if (site >= 15 && site <= 18) return site - 11;
    return -1;
}

const char* vextrel_acm_site_name(const vextrel_motherboard* mb, int32_t site) {
    static const char* const kNames[2][4] = {{"TA1", "TA3", "TC1", "TC3"},
                                             {"FA1", "FA2", "FB1", "FB2"}};
    const int32_t i = vextrel_acm_site_index(site);
    if (mb == nullptr || i < 0) return nullptr;
    // i % 4 makes both site groups share the four labels, so site 16 (index 5) and site 1 both
    // take column 1, TA3 or FA2.
    return kNames[is_fa_board(mb->hw_rev) ? 1 : 0][i % 4];
}

int32_t vextrel_acm_scan_userfpga(vextrel_handle* h, int32_t mb, int32_t site,
                                  quelt_module** module) {
    // On a valid handle *module is cleared first, so the caller sees null whenever no matching
    // module is returned.
    if (h == nullptr || module == nullptr) return E_VEXTREL_MISSING_HANDLE;
    *module = nullptr;
    if (mb < 0 || mb >= h->mb_count) {
        VEXTREL_ERROR("vextrel_acm_scan_userfpga: mbidx=%d is out of range!\n", mb);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (vextrel_acm_site_index(site) < 0) {
        VEXTREL_ERROR("vextrel_acm_scan_userfpga: illegal site index %d!\n", site);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    quelt_addr_t addr[QUELT_ADDR_SIZE] = {};
    vextrel_mb_module_addr(mb, port_of(site), addr);
    // addr[0] holds the element count: it is incremented and a 1 is appended as the new last
    // element.
    addr[++addr[0]] = 1;
    quelt_module* found = nullptr;
    const quelt_status s = quelt_identify_by_address(h->domain, addr, &found);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("QUELT identification failed with code %d: %s\n", s, quelt_status_name(s));
        return s;
    }
    // A missing or different module is not an error; the call returns OK with *module still null.
    if (found == nullptr || found->type != QUELT_MODULE_REGIF || found->id != VEXTREL_CTRL_ID)
        return E_VEXTREL_OK;
    VEXTREL_INFO("MB_%d.FPGA_%s: Found vextrel_ctrl module inside user design.\n", mb + 1,
                 vextrel_acm_site_name(&h->mb[mb], site));
    *module = found;
    return E_VEXTREL_OK;
}

int32_t __vextrel_ctrl_get_info(vextrel_handle* h, int32_t mb, int32_t site,
                                vextrel_site_clock_info* info) {
    if (info == nullptr) return E_VEXTREL_WRONG_PARAMETER;
    *info = vextrel_site_clock_info{};
    quelt_module* m = nullptr;
    int32_t s = vextrel_acm_scan_userfpga(h, mb, site, &m);
    // No module means OK with the cleared info, so callers tell the cases apart by info->module.
    if (s != E_VEXTREL_OK || m == nullptr) return s;
    // Word 0 is the HDL revision, word 1 the per-clock bits and word 2 the flags.
    uint16_t regs[3] = {};
    if ((s = quelt_regif_read_16(m, 0, 3, regs)) != E_QUELT_OK) {
        VEXTREL_ERROR("QUELT register read failed with code %d: %s\n", s, quelt_status_name(s));
        return s;
    }
    if (regs[0] != kRevision) {
        VEXTREL_ERROR("vextrel_ctrl: unsupported HDL revision %d\n", regs[0]);
        return E_VEXTREL_INVALID_VERSION;
    }
    info->module = m;
    // Only the low four bits of word 2 become flags.
    for (int f = 0; f < 4; ++f) info->flags[f] = regs[2] >> f & 1;
    for (int32_t c = 0; c < 8; ++c) {
        // Low-byte bit c says clock c is used and high-byte bit c that it has an ACM; e.g. 0x0301
        // makes clock 0 used with ACM and clock 1 unused, because an ACM bit counts only together
        // with the used bit.
        const bool used = regs[1] >> c & 1, acm = regs[1] >> (8 + c) & 1;
        info->site_clock_state[c] = !used  ? VEXTREL_CLOCK_UNUSED
                                    : !acm ? VEXTREL_CLOCK_USED
                                           : VEXTREL_CLOCK_USED_WITH_ACM;
        // ACM registers are read only for clocks with both bits set; a read failure returns at
        // once, leaving later clocks at their cleared values.
        if (info->site_clock_state[c] == VEXTREL_CLOCK_USED_WITH_ACM &&
            (s = read_acm(m, c, info)) != E_VEXTREL_OK)
            return s;
    }
    return E_VEXTREL_OK;
}

int32_t vextrel_ctrl_get_info(vextrel_handle* h, int32_t mb, int32_t site,
                              vextrel_site_clock_info* info) {
    return locked(h, [&] { return __vextrel_ctrl_get_info(h, mb, site, info); });
}

int32_t vextrel_acm_set_sync_delay(quelt_module* ctrl, int32_t clock, uint16_t delay) {
    if (ctrl == nullptr) return E_VEXTREL_MISSING_HANDLE;
    if (clock < 0 || clock > 7) {
        VEXTREL_ERROR("Illegal parameter for clock: %d\n", clock);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // Writes delay into register 4*clock+3 of the ctrl module; clock must lie in 0..7.
    return write_reg_noack(ctrl, acm_reg(clock, kSyncDelay), delay);
}

int32_t vextrel_acm_sync_delay_cycles(int32_t largest_hops, int32_t hops) {
    // Pads each site up to the largest hop count at 8 cycles per hop; e.g. largest 3 and hops 1
    // gives 16, and the site with the largest count gets 0.
    return (largest_hops - hops) * 8;
}
}
