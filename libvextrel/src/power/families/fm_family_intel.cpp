/*
 * Derives the Intel layout from the shared one: it replaces the expanders, PVIO run bits, fan bit,
 * steps and power-good inputs, and appends the `extra` rails after the shared rails. Their indices
 * feed a rails_on step placed after the core voltage and before the PVIO converters, and their
 * addresses extend the converters the programming file covers. The controller's switches and
 * settings are added last.
 */
#include "power/families/fm_family_intel.h"

#include "power/families/fm_controller_map.h"

namespace fm_power {

Family intel_family(const char* name, const char* env, int32_t bits, std::vector<Rail> extra,
                    bool key_setting) {
    Family f = classic_family(name, env, bits);
    // Expander 0x22 starts with the discharge bits set; gpio step 1 clears them in the same change
    // that enables AUX.
    f.expanders = {{0x20, 0xFFFF, 0x0000}, {0x22, 0x0000, kIntelDischarge}, {0x23, 0xFF00, 0x0000}};
    f.pvio = {{kRailTa1, {2, 0x0001}, {2, 0x0010}},
              {kRailTa2, {2, 0x0002}, {2, 0x0020}},
              {kRailTb1, {2, 0x0004}, {2, 0x0040}},
              {kRailTb2, {2, 0x0008}, {2, 0x0080}}};
    f.fan_detect = {0, kIntelFanSimple};
    std::vector<int8_t> on;
    for (Rail& r : extra) {
        // The first extra rail gets index kClassicRails, which iota's kGxb relies on for its GXB
        // voltage setting.
        on.push_back(static_cast<int8_t>(f.rails.size()));
        f.rails.push_back(r);
    }
    f.steps = {
        hook(Hook::controller),
        gpio(1, -1, {{"  Enable AUX PSU\n", 1, kIntelEnAux, kIntelDischarge}}),
        step(Op::temperature),
        wait(Bit{0, kIntelPgAux}, true, "AUX PSU was not properly powered up!\n"),
        step(Op::skip_pmbus),
        step(Op::pmbus_file),
        step(Op::converter_settings),
        with_rails(Op::core_voltage, {kRailCore}),
        with_rails(Op::rails_on, on),
        step(Op::pvio),
        gpio(2, -1,
             {{"  Enable CORE PSU\n", 1, kIntelEnCore, 0},
              {"  Enable GXB PSUs\n", 1, kIntelEnRgxb | kIntelEnTgxb, 0},
              {"  Enable IO PSU\n", 1, kIntelEnIo, 0},
              {"  Enable QUELT communication\n", 1, kIntelLink, 0}},
             true),
    };
    f.power_good = {
        {{0, kIntelPgCore}, "CORE"}, {{0, kIntelPgGxb}, "GXB"}, {{0, kIntelPgAux}, "P0V9_AUX"}};
    f.pmbus_file_devices = {0x30, 0x43, 0x44};
    for (const Rail& r : extra) f.pmbus_file_devices.push_back(r.address);
    f.controller_switches = {{"CTRL_JTAG", kCtrlJtag, 1},
                             {"CTRL_LED_TEST", kCtrlLedTest, 1},
                             {"CTRL_UART", kCtrlUart, 1}};
    add_controller_settings(f, 0, key_setting);
    return f;
}

}  // namespace fm_power
