// The monitors of a module: the temperature monitor that switches the module off when it gets
// too hot, and the voltage monitor of the families that have one.
#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace fm_power {
namespace {

// One register write; its failure is reported with `failure` (taking the status name).
int32_t write(Run& run, uint8_t dev, uint8_t reg, uint8_t value, const char* failure) {
    const int32_t s = i2c_reg_write8(run.mb, run.partial, dev, reg, value);
    if (s != E_VEXTREL_OK) VEXTREL_ERROR(failure, vextrel_error_name(s));
    return s;
}

int32_t set_up_temperature(Run& run, uint8_t shutdown) {
    int32_t s = write(run, kTempMonitor, 0x21, 0x20,
                      "Failed to enable voltage sensing mode of temperature monitor ic (%s)\n");
    if (s != E_VEXTREL_OK) return s;
    if (run.family->fan_detect.expander >= 0 && !is_set(run, run.family->fan_detect)) {
        VEXTREL_ERROR("Detected fully fledged FPGA fan --> fan control feature not supported: %s\n",
                      vextrel_error_name(E_VEXTREL_INTERNAL_ERROR));
        return E_VEXTREL_INTERNAL_ERROR;
    }
    s = write(run, kTempMonitor, 0x20, 0x80, "Failed to disable ALERT# signal: (%s)\n");
    if (s == E_VEXTREL_OK) {
        s = write(run, kTempMonitor, 0x19, shutdown,
                  "Failed to initialize temperature monitor ic (%s)\n");
    }
    if (s == E_VEXTREL_OK) {
        s = write(run, kTempMonitor, 0x22, 0x14,
                  "Failed to enable voltage sensing mode of temperature monitor ic (%s)\n");
    }
    if (s == E_VEXTREL_OK) s = write_register_settings(run, kTempMonitor);
    return s;
}

}  // namespace

// The shutdown protects the module from burning: only the setting its family has turns it off.
int32_t temperature_monitor(Run& run) {
    const char* no_shutdown = run.family->shutdown_switch;
    if (no_shutdown && vextrel_env_is_set(no_shutdown)) {
        VEXTREL_WARNING("Environment variable %s is set. Over-temperature shutdown is disabled\n",
                        no_shutdown);
        return E_VEXTREL_OK;
    }
    int32_t shutdown = run.module->over_temperature_shutdown;
    if (run.override_flag) {
        shutdown = run.override_temperature;
        VEXTREL_WARNING("    overwriting over-temperature shutdown to %d deg. C\n", shutdown);
    } else {
        VEXTREL_INFO("    setting over-temperature shutdown to %d deg. C\n", shutdown);
    }
    const int32_t s = set_up_temperature(run, static_cast<uint8_t>(shutdown));
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Temperature monitor initialization failed: %s\n", vextrel_error_name(s));
    }
    return s;
}

// The voltage monitor watches the supplies of the module once it is started.
int32_t voltage_monitor(Run& run) {
    const int32_t s =
        write(run, kVoltageMonitor, 0x01, 0x01, "Voltage monitor initialization failed: %s\n");
    return s;
}

}  // namespace fm_power
