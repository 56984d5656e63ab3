// The PMBus steps of a power-up: the switches that skip or program the converters, the core
// voltage by speed grade, and the converters switched on at their stored voltages.
#include <cstring>
#include <string>

#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"
#include "vextrel/pmbus.h"

namespace fm_power {
namespace {

// Every PMBus command in this file is sent with packet error checking enabled.
constexpr int kUsePec = 1;
// Operation byte that switches a converter on.
constexpr uint8_t kOn = 0x80;
constexpr int kRuleWidth = 108;

// The given lines sit between two rules of 108 '#' characters; each line brings its own newline.
void banner(const char* const* lines, size_t count) {
    const std::string rule(kRuleWidth, '#');
    VEXTREL_WARNING("%s\n", rule.c_str());
    for (size_t i = 0; i < count; ++i) VEXTREL_WARNING("%s", lines[i]);
    VEXTREL_WARNING("%s\n", rule.c_str());
}

}  // namespace

int32_t select_page(Run& run, const Rail& rail) {
    // A negative page marks a converter without pages, so no page command is sent.
    if (rail.page < 0) return E_VEXTREL_OK;
    return pmbus_set_page(run.mb, run.partial, rail.address, rail.page, kUsePec);
}

int32_t switch_on(Run& run, const Rail& rail) {
    int32_t s = select_page(run, rail);
    // The page is selected first so the operation reaches the right output; if paging fails the
    // operation is never sent.
    if (s == E_VEXTREL_OK) s = pmbus_set_operation(run.mb, run.partial, rail.address, kOn, kUsePec);
    return s;
}

int32_t set_limits(Run& run, const Rail& rail, double volts, double low_fault, double low_warn,
                   double low_margin, double high_margin, double high_warn, double high_fault) {
    // Each limit is the nominal voltage times its factor, e.g. 1.8 V with 0.925 gives a 1.665 V
    // undervoltage fault; slots not assigned below stay zero.
    uint16_t values[PMBUS_VOUT_ALL_COUNT] = {};
    values[PMBUS_VOUT_UV_FAULT_LIMIT] = pmbus_value_to_linear16(volts * low_fault);
    values[PMBUS_VOUT_UV_WARN_LIMIT] = pmbus_value_to_linear16(volts * low_warn);
    values[PMBUS_VOUT_MARGIN_LOW] = pmbus_value_to_linear16(volts * low_margin);
    values[PMBUS_VOUT_COMMAND] = pmbus_value_to_linear16(volts);
    values[PMBUS_VOUT_MARGIN_HIGH] = pmbus_value_to_linear16(volts * high_margin);
    values[PMBUS_VOUT_OV_WARN_LIMIT] = pmbus_value_to_linear16(volts * high_warn);
    values[PMBUS_VOUT_OV_FAULT_LIMIT] = pmbus_value_to_linear16(volts * high_fault);
    int32_t s = select_page(run, rail);
    if (s == E_VEXTREL_OK)
        s = pmbus_set_vout_all(run.mb, run.partial, rail.address, values, kUsePec);
    return s;
}

int32_t skip_pmbus(Run& run) {
    const char* own = run.family->skip_pmbus_env;
    // The family's own variable name wins; otherwise the name is built from the family's
    // environment prefix.
    const std::string name = own ? own : family_env(run, "SKIP_PMBUS_PSU");
    if (!vextrel_env_is_set(name.c_str())) return E_VEXTREL_OK;
    const std::string line = "# Environment variable " + name +
                             " is set. PMBUS PSU will not be configured nor enabled #\n";
    const char* lines[] = {line.c_str()};
    banner(lines, 1);
    // Marks the power-up finished so power_up stops after this step with success, skipping every
    // later converter and rail step.
    run.finished = true;
    return E_VEXTREL_OK;
}

int32_t pmbus_file(Run& run) {
    const char* own = run.family->pmbus_file_env;
    const std::string name = own ? own : family_env(run, "PMBUS_FILE");
    const char* file = vextrel_env_value(name.c_str());
    // Without the variable nothing is programmed; with it, the sequence still continues after a
    // successful load.
    if (!file) return E_VEXTREL_OK;
    const std::string first = "# Environment variable " + name + " is set.\n";
    const std::string second =
        std::string("# Loading isp file '") + file + "' into PMBUS devices\n";
    const char* before[] = {first.c_str(), second.c_str(), "# This may takes a few Minutes.\n",
                            "#       !!!!!!   DO NOT TURN OFF SYSTEM DURING THE UPDATE  !!!!!!\n"};
    banner(before, 4);
    const auto& devices = run.family->pmbus_file_devices;
    const int32_t s =
        lt_pmbus_insystem_programming(run.mb, run.partial, file, 0, nullptr, 0, devices.data(),
                                      static_cast<uint32_t>(devices.size()));
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to update PMBUS Device: %s\n", vextrel_error_name(s));
        VEXTREL_ERROR("Failed to update the pmbus modules %s.\n", run.site);
        return s;
    }
    const std::string after =
        "# Environment variable " + name + " should be unset before the next system startup\n";
    const char* done[] = {after.c_str()};
    banner(done, 1);
    return E_VEXTREL_OK;
}

// Core converter: all seven limits around the speed grade's voltage, then on.
int32_t core_voltage(Run& run, const Step& step) {
    // Uses the first rail of the step, so a core_voltage step must list at least one rail.
    const Rail& rail = run.family->rails[static_cast<size_t>(step.rails.front())];
    // A module without a speed grade is treated as an empty grade and gets the normal core
    // voltage; only exactly "3" selects the grade-3 voltage.
    const char* grade = run.module->speed_grade ? run.module->speed_grade : "";
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  FPGA Module has speed grade %s\n", grade);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, rail.setup, rail.address);
    const double v =
        std::strcmp(grade, "3") == 0 ? run.family->core_volts_grade3 : run.family->core_volts;
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  FPGA Module core supply will be set to: %1.3fV\n", v);
    // Faults and warnings 50 mV either side; the margins sit at the nominal voltage.
    int32_t s = set_limits(run, rail, v, (v - 0.05) / v, (v - 0.05) / v, 1.0, 1.0, (v + 0.05) / v,
                           (v + 0.05) / v);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to set FPGA Core voltage: %s, slave address: 0x%02x\n",
                      vextrel_error_name(s), rail.address);
        return s;
    }
    // No page is selected again here; the page set_limits chose is still in effect.
    s = pmbus_set_operation(run.mb, run.partial, rail.address, kOn, kUsePec);
    if (s != E_VEXTREL_OK) VEXTREL_ERROR(rail.failure, rail.address, vextrel_error_name(s));
    return s;
}

int32_t rails_on(Run& run, const Step& step) {
    // Rails are switched on in the step's order; at the first failure the rails already on stay
    // on.
    for (int8_t index : step.rails) {
        const Rail& rail = run.family->rails[static_cast<size_t>(index)];
        // `rail.setup` is a format string that takes the rail address.
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, rail.setup, rail.address);
        const int32_t s = switch_on(run, rail);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR(rail.failure, vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace fm_power
