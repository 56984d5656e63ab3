// The checks the bring-up makes before it switches anything on, and the configuration check
// that runs them on their own.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "system/up_xboards.h"
#include "vextrel/config.h"
#include "vextrel/config_analysis.h"
#include "vextrel/errors.h"

namespace up {

// Runs the analysis of the handle's configuration file and returns its status unchanged, logging
// the status name only when it is not E_VEXTREL_OK.
int32_t analyse_config(vextrel_handle* system) {
    VEXTREL_INFO("Checking configuration file\n");
    int32_t s = xr_vextrel_analyse_config_file(vextrel_config(system));
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Checking of config file failed: %s\n", vextrel_error_name(s));
    }
    return s;
}

// Collects and checks the PROMs into `d` first, because the later steps work on the `d` that this
// fills. The PVIO option runs only when `set_provides_pvio` is nonzero, and the
// configuration-to-hardware check runs after it. A PROM failure returns at once; a linking failure
// is logged and returned.
int32_t check_proms_and_links(vextrel_handle* system, Description& d, int32_t set_provides_pvio) {
    int32_t s = collect_and_check_idproms(system, d);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to collect and check all IDPROMs: %s\n", vextrel_error_name(s));
        return s;
    }
    if (set_provides_pvio) {
        VEXTREL_WARNING("Option 'omicron_set_provides_pvio' is set.\n");
        VEXTREL_INFO("Searching for loop-back extension boards providing PVIO...\n");
        // Its result is not checked, so the configuration check always follows.
        up::set_provides_pvio(system, d);
    }
    if ((s = link_and_check_configfile(system, d)) != E_VEXTREL_OK) {
        VEXTREL_ERROR(
            "The system described in the configuration file does not match the real "
            "system: %s\n",
            vextrel_error_name(s));
    }
    return s;
}

}  // namespace up

namespace {

// The func_type handed to the board callbacks for the configuration check.
constexpr int32_t kBoardCallbackCheckConfig = 5;

// Runs each stage only when every stage before it succeeded, and returns the first failure. `d`
// lives only for this call. The PVIO option is passed as 0, so it is never applied here. General
// callbacks run even in simulation (`true`), while board_callbacks skips itself in simulation.
int32_t check(vextrel_handle* system) {
    up::Description d;
    int32_t s = up::analyse_config(system);
    if (s == E_VEXTREL_OK) s = up::check_proms_and_links(system, d, 0);
    if (s == E_VEXTREL_OK) s = up::general_callbacks(system, VEXTREL_CALLBACK_CHECK_CONFIG, true);
    if (s == E_VEXTREL_OK) s = up::board_callbacks(system, d, kBoardCallbackCheckConfig);
    return s;
}

}  // namespace

// A null handle returns E_VEXTREL_MISSING_HANDLE without taking the lock. Otherwise the whole
// check runs inside ctrlfpga::locked and its status is returned.
extern "C" int32_t vextrel_check_config(vextrel_handle* system) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    return ctrlfpga::locked(system, [&] { return check(system); });
}
