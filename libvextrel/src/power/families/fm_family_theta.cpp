// Family theta: PMBus transceiver (P0V9_MGT, P1V2_MGT), 1.8 V and core supplies, the power-good
// inputs of P0V85, P2V0 and P1V8_MGT, an Si5332 clock generator configured from the module's
// "si5332" list when the configuration has one, LIBVEXTREL_THETA_SKIP_PMBUS_PSU and
// LIBVEXTREL_THETA_PMBUS_FILE.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

enum : int8_t { kP0v9Mgt = kClassicRails, kP1v2Mgt, kP1v8 };

Family make_theta() {
    Family f = classic_family("theta", "THETA", 256);
    f.rails.push_back({"P0V9_MGT", 0x33, -1, "  setup MGTAVCC P0V9 PSU at address 0x%02x\n",
                       "MGTAVCC PSU initialization failed: %s\n", false});
    f.rails.push_back({"P1V2_MGT", 0x35, -1, "  setup MGTAVTT P1V2 PSU at address 0x%02x\n",
                       "MGTAVTT PSU initialization failed: %s\n", false});
    f.rails.push_back({"P1V8", 0x42, -1, "  setup P1V8 PSU at address 0x%02x\n",
                       "P1V8 PSU initialization failed: %s\n", false});
    // The generator's register settings, as (register, value) pairs in the order to write them.
    f.settings.push_back({"si5332", nullptr, {}, nullptr, 255, kClockGenerator, 0, true});
    f.pmbus_file_devices = {0x30, 0x33, 0x35, 0x42, 0x43, 0x44};
    f.skip_pmbus_env = "LIBVEXTREL_THETA_SKIP_PMBUS_PSU";
    f.pmbus_file_env = "LIBVEXTREL_THETA_PMBUS_FILE";
    f.steps = {
        gpio(1, -1, {{"  Enable I2C\n", 0, kEnI2c, 0}, {"  Enable AUX PSU\n", 0, kEnAux, 0}}),
        step(Op::temperature),
        wait(Bit{0, kPgAux}, true, "P0V85 PSU was not properly powered up!\n"),
        hook(Hook::clock_generator),
        step(Op::skip_pmbus),
        step(Op::pmbus_file),
        sleep_step(100),
        with_rails(Op::core_voltage, {kRailCore}),
        with_rails(Op::rails_on, {kP0v9Mgt, kP1v2Mgt, kP1v8}),
        step(Op::pvio),
        gpio(2, -1,
             {{"  Enable CORE PSU\n", 0, kEnCore, 0},
              {"  Enable MGT PSU\n", 0, kEnMgt, 0},
              {"  Enable IO PSU\n", 0, kEnIo, 0}},
             true),
    };
    f.power_good = {{{0, kPgAux}, "P0V85"}, {{0, kPgIo}, "P2V0"}, {{0, kPgMgt}, "P1V8_MGT"}};
    return f;
}

}  // namespace

const Family& theta_family() {
    static const Family f = make_theta();
    return f;
}

}  // namespace fm_power
