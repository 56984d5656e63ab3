// The configuration check on its own: the same checks as the bring-up makes before it switches
// anything on, without the power-down and without powering.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "system/up_internal.h"
#include "vextrel/config.h"
#include "vextrel/config_analysis.h"
#include "vextrel/errors.h"

namespace {

int32_t check(vextrel_handle* system) {
    up::Description d;
    VEXTREL_INFO("Checking configuration file\n");
    int32_t s = xr_vextrel_analyse_config_file(vextrel_config(system));
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Checking of config file failed: %s\n", vextrel_error_name(s));
        return s;
    }
    if ((s = up::collect_and_check_idproms(system, d)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to collect and check all IDPROMs: %s\n", vextrel_error_name(s));
        return s;
    }
    if ((s = up::link_and_check_configfile(system, d)) != E_VEXTREL_OK) {
        VEXTREL_ERROR(
            "The system described in the configuration file does not match the real "
            "system: %s\n",
            vextrel_error_name(s));
        return s;
    }
    if ((s = up::general_callbacks(system, VEXTREL_CALLBACK_CHECK_CONFIG, true)) != E_VEXTREL_OK) {
        return s;
    }
    return up::board_callbacks(system, d, 5);
}

}  // namespace

extern "C" int32_t vextrel_check_config(vextrel_handle* system) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    return ctrlfpga::locked(system, [&] { return check(system); });
}
