// The state of one module's power-up and the operations of the sequence engine.
#ifndef VEXTREL_SRC_POWER_FM_SEQUENCE_H
#define VEXTREL_SRC_POWER_FM_SEQUENCE_H

#include <stdint.h>

#include <string>

#include "power/families/fm_family.h"
#include "vextrel/handle.h"

namespace fm_power {

// Everything a power-up keeps: starts afresh for every module.
struct Run {
    vextrel_handle* system = nullptr;
    vextrel_motherboard* mb = nullptr;
    const vextrel_fm_module* module = nullptr;
    const Family* family = nullptr;
    uint8_t partial[4] = {};
    const char* site = "";
    uint16_t words[kMaxExpanders] = {};   // expander outputs as last written or about to be
    uint16_t inputs[kMaxExpanders] = {};  // as last read
    uint16_t internal_run[kMaxExpanders] = {};
    uint16_t external_run[kMaxExpanders] = {};
    int32_t override_flag = 0;
    int32_t override_temperature = 0;
    bool finished = false;  // a switch ended the power-up early with success
};

// Sets up `run` for the module in `site` of motherboard `mb`: the family, the I2C position and
// the initial words. Reports and returns the failure.
int32_t open_run(Run& run, vextrel_handle* system, const vextrel_fm_module_list* modules,
                 int32_t mb, int32_t site);

// The family's power-up and power-good check of an opened run.
int32_t power_up(Run& run);
int32_t check_power_good(Run& run);

// "LIBVEXTREL_<family>_<what>" of the run's family.
std::string family_env(const Run& run, const char* what);

int32_t init_gpio(Run& run);
int32_t read_expanders(Run& run);
int32_t gpio_step(Run& run, const Step& step);
int32_t wait_input(Run& run, const Step& step);
int32_t check_12v(Run& run);
int32_t temperature_monitor(Run& run);
int32_t voltage_monitor(Run& run);
int32_t skip_pmbus(Run& run);
int32_t pmbus_file(Run& run);
int32_t core_voltage(Run& run, const Step& step);
int32_t rails_on(Run& run, const Step& step);
int32_t program_pvio(Run& run);
int32_t family_hook(Run& run, const Step& step);
// The module settings of the family (fm_settings.cpp): checked before the power-up touches the
// module, pin settings driven (the module_settings hook), register settings of one device written.
int32_t check_settings(Run& run);
int32_t drive_settings(Run& run);
int32_t write_register_settings(Run& run, uint8_t device);
// Sets the converters the module's settings choose a voltage for (all seven limits around it).
int32_t apply_converter_settings(Run& run);
// One byte to a register of a device of the module (a device_write step).
int32_t write_device(Run& run, const Step& step);
// The FM controller of the Intel families (fm_controller.cpp): its own bitstream when the
// family's variable names one, its switches and the settings it holds.
int32_t set_up_controller(Run& run);
int32_t release_processor_reset(Run& run);

// PMBus traffic of the module: the converter's page (when it has pages) and one command.
int32_t select_page(Run& run, const Rail& rail);
int32_t switch_on(Run& run, const Rail& rail);
int32_t set_limits(Run& run, const Rail& rail, double volts, double low_fault, double low_warn,
                   double low_margin, double high_margin, double high_warn, double high_fault);

bool is_set(const Run& run, const Bit& bit);

}  // namespace fm_power

#endif
