// Family eta: a processor part (boot mode, reset release), two PMBus VCCINT supplies besides the
// PVIO supplies, and a voltage monitor.
#include "power/fm_family.h"

namespace fm_power {
namespace {

Family make_eta() {
    Family f = classic_family("eta", "ETA");
    f.min_ctrl_rev = 911;
    f.rails.push_back({"VCCINT_PS", 0x31, -1, "  setup VCCINT PS PSU at address 0x%02x\n",
                       "VCCINT PS PSU initialization failed: %s\n", false});
    f.ps_reset_release = {0, kPsReset};
    f.boot_mode[0] = {0, kBoot0};
    f.boot_mode[1] = {0, kBoot1};
    f.steps = {
        hook(Hook::boot_mode),
        gpio(1, -1, {{"  Enable I2C\n", 0, kEnI2c, 0}, {"  Enable AUX PSU\n", 0, kEnAux, 0}}),
        step(Op::temperature),
        step(Op::voltage_monitor),
        wait(Bit{0, kPgAux}, true, "AUX PSU was not properly powered up!\n"),
        step(Op::skip_pmbus),
        with_rails(Op::core_voltage, {kRailCore}),
        with_rails(Op::rails_on, {kClassicRails}),
        gpio(2, -1, {{"  Enable CORE PSU\n", 0, kEnCore | kEnMgt, 0}}),
        step(Op::pvio),
        gpio(3, -1, {{"  Enable IO PSU\n", 0, kEnIo, 0}}, true),
    };
    return f;
}

}  // namespace

const Family& eta_family() {
    static const Family f = make_eta();
    return f;
}

}  // namespace fm_power
