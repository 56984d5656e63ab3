// P3V3_AUX of the whole system: it powers the identification PROMs, so a rescan follows.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/scan.h"

namespace {

// Switches P3V3_AUX on each motherboard in index order and stops at the first failure, so boards
// already switched stay switched and no scan runs. Only after every board succeeds is the system
// rescanned.
int32_t switch_all(vextrel_handle* h, bool on) {
    for (int32_t n = 0; n < h->mb_count; ++n) {
        const int32_t status = ctrlfpga_switch_power(&h->mb[n], VEXTREL_RAIL_P3V3_AUX, on);
        if (status != E_VEXTREL_OK) {
            VEXTREL_ERROR("Could not turn %s P3V3_AUX on motherboard %i: %s\n", on ? "on" : "off",
                          n + 1, vextrel_error_name(status));
            return status;
        }
    }
    // The rescan comes after the switch because this rail powers the identification PROMs. Its
    // status becomes the result.
    const int32_t status = xr_vextrel_system_scan(h);
    if (status != E_VEXTREL_OK)
        VEXTREL_ERROR("Scan of all IDPROMs failed: %s\n", vextrel_error_name(status));
    return status;
}

}  // namespace

extern "C" {

// Any nonzero `on` means on. The switching and the scan both run inside one locked call, so they
// hold the system resource lock together.
int32_t vextrel_p3v3_aux_all(vextrel_handle* h, int32_t on) {
    return ctrlfpga::locked(h, [&] { return switch_all(h, on != 0); });
}
}
