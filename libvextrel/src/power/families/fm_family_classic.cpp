// The layout most XILINX families share; each family's unit changes what differs.
#include "power/families/fm_family.h"
#include "power/families/fm_setting_values.h"

namespace fm_power {

// Each family unit copies this result and overwrites only what differs, so every shared field is
// set here; shutdown_switch has no default in Family and would otherwise be left indeterminate.
Family classic_family(const char* name, const char* env, int32_t bits) {
    Family f;
    f.name = name;
    f.env_name = env;
    f.bits = bits;
    f.shutdown_switch = nullptr;
    // Expander 0x20 reads its low byte (power-good and fan inputs) and drives its high byte; 0x21
    // drives its low byte, the PVIO run bits; initial 0 starts each power-up with all outputs off.
    f.expanders = {{0x20, 0x00FF, 0x0000}, {0x21, 0xFF00, 0x0000}};
    // The order must match kRailTa1 ... kRailCore, since steps and pvio entries name rails by
    // index.
    f.rails = {
        {"PVIO_TA1", 0x43, 1, nullptr, nullptr, false},
        {"PVIO_TA2", 0x43, 0, nullptr, nullptr, false},
        {"PVIO_TB1", 0x44, 1, nullptr, nullptr, false},
        {"PVIO_TB2", 0x44, 0, nullptr, nullptr, false},
        {"Core Voltage", 0x30, -1, "  setup Core PSU at address 0x%02x\n",
         "Core PSU (0x%02x) initialization failed: %s\n", false},
    };
    // Internal run bits sit in the low nibble of expander 1 and external ones one nibble up, e.g.
    // TA2 uses 0x0002 and 0x0020.
    f.pvio = {{kRailTa1, {1, 0x0001}, {1, 0x0010}},
              {kRailTa2, {1, 0x0002}, {1, 0x0020}},
              {kRailTb1, {1, 0x0004}, {1, 0x0040}},
              {kRailTb2, {1, 0x0008}, {1, 0x0080}}};
    f.core_volts_grade3 = 0.90;
    f.core_volts = 0.85;
    f.fan_detect = {0, kFanSimple};
    // delta and gamma insert their voltage_monitor at index 2, between temperature and the AUX
    // wait, so this order is relied on.
    f.steps = {
        gpio(1, -1, {{"  Enable I2C\n", 0, kEnI2c, 0}, {"  Enable AUX PSU\n", 0, kEnAux, 0}}),
        step(Op::temperature),
        wait(Bit{0, kPgAux}, true, "AUX PSU was not properly powered up!\n"),
        sleep_step(100),
        with_rails(Op::core_voltage, {kRailCore}),
        step(Op::pvio),
        gpio(2, -1,
             {{"  Enable CORE PSU\n", 0, kEnCore, 0},
              {"  Enable MGT PSU\n", 0, kEnMgt, 0},
              {"  Enable IO PSU\n", 0, kEnIo, 0}},
             true),
    };
    f.power_good = {
        {{0, kPgCore}, "CORE"}, {{0, kPgAux}, "AUX"}, {{0, kPgIo}, "IO"}, {{0, kPgMgt}, "MGT"}};
    return f;
}

// With settings and no extra steps this yields nine steps: hook, gpio 1, temperature, voltage
// monitor, AUX wait, core voltage, gpio 2, pvio, gpio 3.
std::vector<Step> two_stage_steps(bool settings, const char* core_line, const char* io_line,
                                  std::vector<Step> before_core, std::vector<Step> after_core) {
    std::vector<Step> steps;
    if (settings) steps.push_back(hook(Hook::module_settings));
    steps.push_back(
        gpio(1, -1, {{"  Enable I2C\n", 0, kEnI2c, 0}, {"  Enable AUX PSU\n", 0, kEnAux, 0}}));
    steps.push_back(step(Op::temperature));
    steps.push_back(step(Op::voltage_monitor));
    steps.push_back(wait(Bit{0, kPgAux}, true, "AUX PSU was not properly powered up!\n"));
    for (Step& s : before_core) steps.push_back(std::move(s));
    steps.push_back(with_rails(Op::core_voltage, {kRailCore}));
    for (Step& s : after_core) steps.push_back(std::move(s));
    steps.push_back(gpio(2, -1, {{core_line, 0, kEnCore | kEnMgt, 0}}));
    steps.push_back(step(Op::pvio));
    steps.push_back(gpio(3, -1, {{io_line, 0, kEnIo, 0}}, true));
    return steps;
}

// The settings expander is appended as index 2, which kSettingsExpander assumes, so the family
// must hold exactly two expanders before the call.
void add_processor(Family& f) {
    f.ps_reset_release = {0, kPsReset};
    f.expanders.push_back({kSettingsAddress, 0x0000, 0x0000});
    // JTAG 00, SPI-FLASH 01, SD-CARD 10 on the two boot pins.
    f.settings.push_back(
        {"boot_mode", kBootModes, {0, kBoot0 | kBoot1}, "ZYNQ boot mode set to '%s'\n"});
    // SWITCH: the module's push button drives the reset; ACTIVE: the reset release does.
    f.settings.push_back({"ps_npor", kResetSwitches, {kSettingsExpander, kPinPsNpor}});
    f.settings.push_back({"ps_nsrst", kResetSwitches, {kSettingsExpander, kPinPsNsrst}});
}

}  // namespace fm_power
