// Family zeta (Stratix 10, family bits 32 and 128), its row line by line:
// - FM controller with its own bitstream (LIBVEXTREL_ZETA_CTRL_BITFILE) and the switches
//   LIBVEXTREL_ZETA_CTRL_JTAG, LIBVEXTREL_ZETA_CTRL_LED_TEST and LIBVEXTREL_ZETA_CTRL_UART: the
//   Intel layout (fm_family_intel.cpp); LIBVEXTREL_ZETA_DISABLE_TEMP_MON below;
// - PMBus core (shared layout), receiver and transmitter GXB and P0V9 AUX converters;
// - "gxb_supply_voltage" (the two GXB converters), "oct_resistor_", "vref_source_", "tile_io"
//   and "controller" (to the controller, fm_controller_map.cpp);
// - LIBVEXTREL_ZETA_SKIP_PMBUS_PSU and LIBVEXTREL_ZETA_PMBUS_FILE: steps of the Intel layout;
// - own power-down: zeta_power_down.cpp; user FPGA: intel_config_*.cpp.
#include "power/families/fm_controller_map.h"
#include "power/families/fm_family_intel.h"
#include "power/families/fm_setting_values.h"
#include "vextrel/config.h"

namespace fm_power {
namespace {

enum : int8_t { kRgxb = kClassicRails, kTgxb, kAux };
constexpr double kGxbVolts[] = {1.0, 1.1};  // "P1V0", "P1V1"

Family make_zeta() {
    Family f = intel_family("zeta", "ZETA", 32 | 128,
                            {{"RGXB", 0x31, -1, "  setup RGXB PSU at address 0x%02x\n",
                              "RGXB PSU initialization failed: %s\n", false},
                             {"TGXB", 0x32, -1, "  setup TGXB PSU at address 0x%02x\n",
                              "TGXB PSU initialization failed: %s\n", false},
                             {"P0V9_AUX", 0x34, -1, "  setup P0V9 AUX PSU at address 0x%02x\n",
                              "P0V9 AUX PSU initialization failed: %s\n", false}},
                            true);
    static_assert(kAux == kClassicRails + 2, "the AUX converter follows the GXB converters");
    Setting gxb{};
    gxb.member = VEXTREL_MEMBER_GXB_SUPPLY_VOLTAGE;
    gxb.values = kGxbZeta;
    gxb.rails = {kRgxb, kTgxb};
    gxb.volts = kGxbVolts;
    f.settings.push_back(gxb);
    // The controller stops watching the FPGA's own sensor; the monitor's shutdown stays armed.
    f.controller_switches.push_back({"DISABLE_TEMP_MON", kCtrlTemperature, 0});
    return f;
}

}  // namespace

const Family& zeta_family() {
    static const Family f = make_zeta();
    return f;
}

}  // namespace fm_power
