// The bring-up: every check before any supply is switched on, then the power-up; a failed run
// powers the system down again.
#include <string>

#include "core/log_macros.h"
#include "system/up_internal.h"
#include "system/up_steps.h"
#include "vextrel/config.h"
#include "vextrel/config_analysis.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"
#include "vextrel/lock.h"
#include "vextrel/up_down.h"

namespace {

constexpr const char* kAllowEmptyKey = "system_configuration.allow_empty_fm_sites";

// A key in the configuration wins over everything, and even a value of 0 there overrides the
// environment and the argument. Without the key, a set environment variable enables empty sites;
// only then does the argument decide.
bool allow_empty_sites(const vextrel_handle* system, int32_t argument) {
    int32_t value = 0;
    if (vextrel_config_int(vextrel_config(system), kAllowEmptyKey, &value)) return value != 0;
    if (vextrel_env_is_set("LIBVEXTREL_ALLOW_EMPTY_FM_SITES")) return true;
    return argument != 0;
}

void announce_empty_sites() {
    const std::string bar(108, '#');
    VEXTREL_WARNING("%s\n", bar.c_str());
    VEXTREL_WARNING("# The flag 'allow_empty_fm_sites' is set.   #\n");
    VEXTREL_WARNING("%s\n", bar.c_str());
}

// The checks that read the hardware without switching anything on but P3V3_AUX.
int32_t check_hardware(up::Description& d, vextrel_handle* system, const vextrel_up_options& o) {
    int32_t s = E_VEXTREL_OK;
    // In the cac step P3V3_AUX is left as it is. Otherwise the checks begin by switching it on for
    // every board.
    if (o.step != VEXTREL_UP_STEP_CAC && (s = vextrel_p3v3_aux_all(system, 1)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Could not turn on P3V3_AUX: %s\n", vextrel_error_name(s));
        return s;
    }
    if ((s = up::check_proms_and_links(system, d, o.set_provides_pvio)) != E_VEXTREL_OK) {
        return s;
    }
    // route_jtag reads d.modules, so it runs after the PROM and link checks and before the VIO
    // voltages are determined.
    if ((s = up::route_jtag(system, d)) != E_VEXTREL_OK) return s;
    if ((s = up::determine_vio(system, d)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to determine the VIO voltages: %s\n", vextrel_error_name(s));
        return s;
    }
    // A rule check failure is logged and then returned like every other failure.
    if ((s = up::vio_rule_check(system, d)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("VIO rule check failed: %s\n", vextrel_error_name(s));
    }
    return s;
}

int32_t before_up_callbacks(up::Description& d, vextrel_handle* system,
                            const vextrel_up_options& o) {
    if (up::skip_step(system, o.step, "plugin callbacks")) return E_VEXTREL_OK;
    // The arguments live on this stack frame. They are published through system->callback_args
    // only while the plugins run, then cleared so nothing keeps pointing at them.
    vextrel_callback_args args{&d, o.progress, o.override_flag, o.override_temperature, o.step};
    system->callback_args = &args;
    int32_t s =
        plugin_xboard_callbacks(system, d.xboards.data(), static_cast<int32_t>(d.xboards.size()),
                                VEXTREL_CALLBACK_BEFORE_UP);
    system->callback_args = nullptr;
    // E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP is not logged as an error: xr_vextrel_up_run turns
    // it into a successful stop before any power is applied.
    if (s != E_VEXTREL_OK && s != E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP) {
        VEXTREL_ERROR("Plugin callback function(s) failed: %s\n", vextrel_error_name(s));
    }
    return s;
}

}  // namespace

int32_t xr_vextrel_up_run(up::Description& d, vextrel_handle* system, const vextrel_up_options& o) {
    // Configuration analysis comes first. Then, except in the cac step, the system is powered down
    // so the checks run with the supplies off.
    int32_t s = up::analyse_config(system);
    if (s != E_VEXTREL_OK) return s;
    if (o.step != VEXTREL_UP_STEP_CAC && (s = vextrel_down(system)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Could not shut-down system: %s\n", vextrel_error_name(s));
        return s;
    }
    // Simulation skips every hardware check. Dry-run is honoured only on real hardware, so a
    // simulated dry run still goes on to the callbacks and power_up.
    if (system->simulation) {
        VEXTREL_INFO("Skipping IDPROM checking because we are running in simulation mode\n");
    } else {
        if ((s = check_hardware(d, system, o)) != E_VEXTREL_OK) return s;
        if (o.dry_run) {
            VEXTREL_WARNING("'--dry-run' mode is enabled. System will not power up.\n");
            return E_VEXTREL_OK;
        }
    }
    s = before_up_callbacks(d, system, o);
    if (s == E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP) return E_VEXTREL_OK;
    if (s != E_VEXTREL_OK) return s;
    s = power_up(system, d, o.progress, o.override_flag, o.override_temperature, o.step);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("System power up failed: %s\n", vextrel_error_name(s));
        return s;
    }
    // "Done." is the final boundary line in the step table that observed runs watch for.
    VEXTREL_INFO("Done.\n");
    return E_VEXTREL_OK;
}

extern "C" {

int32_t xr_vextrel_up(vextrel_handle* system, int32_t dry_run, int32_t progress,
                      int32_t override_flag, int32_t override_temperature,
                      int32_t set_provides_pvio, int32_t allow_empty, int32_t step) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    // Whether empty sites are allowed is settled before the lock is taken, and the warning banner
    // is shown even if the lock then fails.
    const vextrel_up_options o{dry_run,
                               progress,
                               override_flag,
                               override_temperature,
                               set_provides_pvio,
                               allow_empty_sites(system, allow_empty) ? 1 : 0,
                               step};
    if (o.allow_empty_sites) announce_empty_sites();
    // The lock, the run and the release each keep their own status: a lock that was not taken
    // means another host may be using the system, so nothing here may power it down; only a
    // failed run is undone.
    int32_t s = vextrel_lock(system);
    // A lock that was not taken returns at once, without any power-down.
    if (s != E_VEXTREL_OK) return s;
    int32_t run = E_VEXTREL_OK;
    {
        // The Description lives only inside this block, so it is destroyed before the lock is
        // released.
        up::Description d;
        run = xr_vextrel_up_run(d, system, o);
    }
    const int32_t released = vextrel_unlock(system);
    // A failed run is powered down after the unlock, and the run's status wins over the unlock's
    // status.
    if (run != E_VEXTREL_OK) {
        vextrel_down(system);
        return run;
    }
    if (released != E_VEXTREL_OK) {
        VEXTREL_ERROR("The system is up, but its resource lock could not be released: %s\n",
                      vextrel_error_name(released));
    }
    // On success the unlock status is returned, so a system left up can still report a failure.
    return released;
}

// A full bring-up with every option at 0: no dry run, no progress, no overrides, no empty sites,
// step 0.
int32_t vextrel_system_up(vextrel_handle* system) {
    return xr_vextrel_up(system, 0, 0, 0, 0, 0, 0, 0);
}

// The same as vextrel_system_up, but for the given step only.
int32_t vextrel_system_up_step(vextrel_handle* system, int32_t step) {
    return xr_vextrel_up(system, 0, 0, 0, 0, 0, 0, step);
}

}  // extern "C"
