// Family kappa (Stratix 10, two FPGAs, family bit 1024), its row line by line:
// - FM controller with its own bitstream (LIBVEXTREL_KAPPA_CTRL_BITFILE) and the switch
//   LIBVEXTREL_KAPPA_CTRL_JTAG, set up before any supply;
//   LIBVEXTREL_KAPPA_TEMPERATURE_SENSOR_SKIP below; its three power groups switched on in the
//   reverse order of kappa_power_down.cpp, which takes each supply back;
// - PMBus core (shared layout), receiver and transmitter GXB converters;
// - "oct_resistor_", "vref_source_", "tile1_io" ... "tile4_io" and "controller" (to the
//   controller, fm_controller_map.cpp);
// - LIBVEXTREL_KAPPA_SKIP_PMBUS_PSU and LIBVEXTREL_KAPPA_PMBUS_FILE before the first converter;
// - the module's status report: fm_status.cpp over this table; user FPGAs: intel_config_*.cpp.
#include "power/families/fm_controller_map.h"
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

enum : uint16_t {
    kRunLow = 0x000F,
    kRunP2v4 = 0x0010,
    kRunP1v8Hgxb = 0x0020,
    kRunP1v8 = 0x0040,
    kRunP0v9 = 0x0080,
    kRunRgxb = 0x2000,
    kRunP0v88 = 0x4000,
    kRunTgxb = 0x8000,
    kPgP0v88 = 0x0100,
    kPgP0v9 = 0x0200,
    kPgGxb = 0x0400,
    kPgP1v8 = 0x0800,
    kPgP2v4 = 0x1000
};

// Power group n of the controller on: the groups kappa_power_down switches off last come first.
Step group(int n) {
    static const char* const kFailures[] = {"Failed to enable power group 1: %s\n",
                                            "Failed to enable power group 2: %s\n",
                                            "Failed to enable power group 3: %s\n"};
    return device_write(kController, kCtrlPowerGroup, 1,
                        "  writing to gpio expander A7 (0x%02x): reg 0x%.2X: 0x%.2X\n",
                        kFailures[n - 1]);
}

Family make_kappa() {
    Family f = classic_family("kappa", "KAPPA", 1024);
    f.expanders = {{0x20, 0xFFFF, 0x0000},
                   {0x21, 0x1F00, 0x0000},
                   {0x24, 0xFF00, 0x0000},
                   {0x25, 0xFF00, 0x0000}};
    f.pvio = {{kRailTa1, {2, 0x0001}, {3, 0x0001}},
              {kRailTa2, {2, 0x0002}, {3, 0x0002}},
              {kRailTb1, {2, 0x0004}, {3, 0x0004}},
              {kRailTb2, {2, 0x0008}, {3, 0x0008}}};
    f.rails.push_back({"RGXB", 0x31, -1, "  setup RGXB PSU at address 0x%02x\n",
                       "RGXB PSU initialization failed: %s\n", false});
    f.rails.push_back({"TGXB", 0x32, -1, "  setup TGXB PSU at address 0x%02x\n",
                       "TGXB PSU initialization failed: %s\n", false});
    f.steps = {
        hook(Hook::controller),
        group(1),
        gpio(1, 1, {{"  Enable P0V88 PSU\n", 1, kRunLow | kRunP0v88, 0}}),
        step(Op::temperature),
        wait(Bit{1, kPgP0v88}, true, "P0V88 PSU was not properly powered up!\n"),
        step(Op::skip_pmbus),
        step(Op::pmbus_file),
        with_rails(Op::core_voltage, {kRailCore}),
        with_rails(Op::rails_on, {kClassicRails, static_cast<int8_t>(kClassicRails + 1)}),
        gpio(2, 1,
             {{"  Enable P0V9 PSU\n", 1, kRunP0v9, 0},
              {"  Enable RGXB PSU\n", 1, kRunRgxb, 0},
              {"  Enable TGXB PSU\n", 1, kRunTgxb, 0}}),
        group(2),
        gpio(3, 1,
             {{"  Enable P1V8_HGXB PSU\n", 1, kRunP1v8Hgxb, 0},
              {"  Enable P1V8 PSU\n", 1, kRunP1v8, 0}}),
        group(3),
        step(Op::pvio),
        gpio(4, -1, {{"  Enable P2V4 PSU\n", 1, kRunP2v4, 0}}, true),
    };
    f.fan_detect = {0, 0x0010};
    f.power_good = {{{1, kPgP0v88}, "P0V88"},
                    {{1, kPgP0v9}, "P0V9"},
                    {{1, kPgGxb}, "GXB"},
                    {{1, kPgP1v8}, "P1V8"},
                    {{1, kPgP2v4}, "P2V4"}};
    f.pmbus_file_devices = {0x30, 0x31, 0x32, 0x43, 0x44};
    f.controller_switches = {{"CTRL_JTAG", kCtrlJtag, 1},
                             // The controller stops reading the FPGA's own sensor; the
                             // monitor's shutdown stays armed.
                             {"TEMPERATURE_SENSOR_SKIP", kCtrlTemperature, 0}};
    add_controller_settings(f, 4, true);
    return f;
}

}  // namespace

const Family& kappa_family() {
    static const Family f = make_kappa();
    return f;
}

}  // namespace fm_power
