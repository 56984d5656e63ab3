// The power-up of one module: find it, check the controller revision, then run its family's
// steps in order. Any failure ends the power-up at once; the supplies already on stay on.
#include "power/fm_sequence.h"

#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "vextrel/config.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/log.h"

namespace fm_power {
namespace {

// Returns the first module whose motherboard equals `mb` and whose connector code is `site` times
// four, so site 2 matches connector 8; a null list or a null module array yields nullptr.
const vextrel_fm_module* find_module(const vextrel_fm_module_list* modules, int32_t mb,
                                     int32_t site) {
    if (!modules || !modules->modules) return nullptr;
    for (int32_t i = 0; i < modules->count; ++i) {
        const vextrel_fm_module& m = modules->modules[i];
        if (m.mb == mb && m.con == static_cast<uint32_t>(site) * 4u) return &m;
    }
    return nullptr;
}

int32_t check_revision(const Run& run) {
    // The controller revision must be strictly above kMinCtrlRev; a board at exactly that revision
    // fails unless the ignore-revisions variable is set.
    if (run.mb->ctrl_rev > kMinCtrlRev) return E_VEXTREL_OK;
    if (vextrel_env_is_set(VEXTREL_ENV_IGNORE_REVISIONS)) return E_VEXTREL_OK;
    VEXTREL_ERROR("Failed to power-on FPGA module. Firmware update is required\n");
    return E_VEXTREL_INVALID_VERSION;
}

// Maps one step of the family's list to its operation; an `op` value outside the listed cases ends
// up at the internal error after the switch.
int32_t run_step(Run& run, const Step& step) {
    switch (step.op) {
        case Op::gpio:
            return gpio_step(run, step);
        case Op::check_12v:
            return check_12v(run);
        case Op::temperature:
            return temperature_monitor(run);
        case Op::voltage_monitor:
            return voltage_monitor(run);
        case Op::wait_input:
            return wait_input(run, step);
        case Op::sleep:
            // For a sleep step, `step.number` is the pause in milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
            return E_VEXTREL_OK;
        case Op::skip_pmbus:
            return skip_pmbus(run);
        case Op::pmbus_file:
            return pmbus_file(run);
        case Op::core_voltage:
            return core_voltage(run, step);
        case Op::rails_on:
            return rails_on(run, step);
        case Op::pvio:
            return program_pvio(run);
        case Op::family_hook:
            return family_hook(run, step);
        case Op::converter_settings:
            return apply_converter_settings(run);
        case Op::device_write:
            return write_device(run, step);
    }
    return E_VEXTREL_INTERNAL_ERROR;
}

}  // namespace

// With an `env_name` of "X" and `what` "PMBUS_FILE" this gives "LIBVEXTREL_X_PMBUS_FILE".
std::string family_env(const Run& run, const char* what) {
    return std::string("LIBVEXTREL_") + run.family->env_name + "_" + what;
}

int32_t open_run(Run& run, vextrel_handle* system, const vextrel_fm_module_list* modules,
                 int32_t mb, int32_t site) {
    run.system = system;
    run.module = find_module(modules, mb, site);
    // The module is looked up before validation, so a null module list and a bad motherboard index
    // get the same message; `run.system` is already set even on failure.
    if (!system || mb < 0 || mb >= system->mb_count || !run.module) {
        VEXTREL_CRITICAL("Invalid prompath???\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    run.mb = &system->mb[mb];
    run.family = family_of_code(run.module->family_code);
    if (!run.family) {
        VEXTREL_CRITICAL("invalid FPGA module type: %d???\n", run.module->family_code);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    // The site name depends on the board's hardware revision as well as the module's connector.
    run.site = vextrel_site_name_for_rev(run.mb->hw_rev, static_cast<int32_t>(run.module->con));
    // `partial` is the I2C position passed with every expander, register and PMBus access of the
    // run; byte 1 carries the site.
    run.partial[0] = 3;
    run.partial[1] = static_cast<uint8_t>(site);
    // The words start at the expander initial values that init_gpio writes, so later set/clear
    // changes build on the real output state.
    for (size_t i = 0; i < run.family->expanders.size(); ++i) {
        run.words[i] = run.family->expanders[i].initial;
    }
    return E_VEXTREL_OK;
}

int32_t power_up(Run& run) {
    // In simulation nothing touches the hardware and the power-up reports success.
    if (run.system->simulation) return E_VEXTREL_OK;
    int32_t s = check_revision(run);
    if (s != E_VEXTREL_OK) return s;
    vextrel_prompath path{run.module->mb, run.module->con, 0};
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  prompath of this FPGA module is <%s>\n",
                  vextrel_prompath_to_text(run.system, &path));
    // Settings are checked before init_gpio writes the first expander, so a bad configuration
    // value never leaves the module partly driven.
    s = check_settings(run);
    if (s != E_VEXTREL_OK) return s;
    s = init_gpio(run);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("GPIO initialization failed: %s\n", vextrel_error_name(s));
        return s;
    }
    // A read failure here is not returned at once: the loop below sees it and skips every step. A
    // step that sets `run.finished` (skip_pmbus) ends the loop with success.
    s = read_expanders(run);
    for (const Step& step : run.family->steps) {
        if (s != E_VEXTREL_OK || run.finished) break;
        s = run_step(run, step);
    }
    return s;
}

}  // namespace fm_power
