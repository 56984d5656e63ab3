// The FM controller of the Intel-device families, set up before any supply of the module is on:
// the design named by the family's CTRL_BITFILE variable loaded through the site's SelectMAP
// interface (the controller is a XILINX part that runs from the site's standby power), then its
// debug switches and the module settings it holds. Loading a design starts the controller from
// its power-on registers, so the switches and settings always follow the load.
#include <string>

#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "quelt/fpga_conf_if.h"
#include "quelt/status.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/log.h"

namespace fm_power {
namespace {

// DONE polls of about 200 ms each: a controller design that is not done after 10 s never will be.
constexpr uint32_t kDonePolls = 50;

quelt_module* site_selectmap(const Run& run) {
    quelt_module* const sites[] = {run.mb->smap_ta1, run.mb->smap_tc1, run.mb->smap_ta3,
                                   run.mb->smap_tc3};
    return sites[run.partial[1] & 3];
}

int32_t load_design(Run& run, const char* file) {
    quelt_module* smap = site_selectmap(run);
    if (!smap) {
        VEXTREL_ERROR("Failed to find QUELT select map module for the FM-Controller at %s\n",
                      run.site);
        return E_VEXTREL_MISSING_HANDLE;
    }
    VEXTREL_INFO(
        "    loading bitstream \"%s\" into the FM-Controller at <%s> ... on QUELT address %s "
        "please wait\n",
        file, run.site, vextrel_addr_text(&run.system->scratch, smap->address));
    uint32_t polls = kDonePolls;
    int32_t s = quelt_fpga_conf_if_configure_fpga(smap, file, &polls, nullptr,
                                                  QUELT_CONF_IF_XILINX_SELECTMAP, 0);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Programming the FM-Controller at <%s> with '%s' failed: %s\n", run.site,
                      file, quelt_status_name(s));
        return s;
    }
    s = quelt_fpga_conf_if_release_reset(smap, QUELT_CONF_IF_XILINX_SELECTMAP);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Release FM-Controller config reset at <%s> failed: %s\n", run.site,
                      quelt_status_name(s));
    }
    return s;
}

int32_t set_switches(Run& run) {
    for (const ControllerSwitch& sw : run.family->controller_switches) {
        const std::string name = family_env(run, sw.env);
        if (!vextrel_env_is_set(name.c_str())) continue;
        VEXTREL_WARNING("Environment variable %s is set\n", name.c_str());
        const int32_t s = i2c_reg_write8(run.mb, run.partial, kController, sw.reg, sw.value);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to configure the FM-Controller: %s\n", vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace

int32_t set_up_controller(Run& run) {
    const std::string variable = family_env(run, "CTRL_BITFILE");
    const char* file = vextrel_env_value(variable.c_str());
    if (file) {
        VEXTREL_WARNING("Environment variable %s is set\n", variable.c_str());
        const int32_t s = load_design(run, file);
        if (s != E_VEXTREL_OK) return s;
    }
    const int32_t s = set_switches(run);
    return s == E_VEXTREL_OK ? write_register_settings(run, kController) : s;
}

}  // namespace fm_power
