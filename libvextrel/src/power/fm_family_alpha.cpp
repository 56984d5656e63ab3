// Family alpha: the shared layout, with the supplies except the I/O voltages enabled before the
// PVIO supplies, and a voltage monitor besides the temperature monitor.
#include "power/fm_family.h"

namespace fm_power {
namespace {

Family make_alpha() {
    Family f = classic_family("alpha", "ALPHA");
    f.steps = {
        gpio(1, -1, {{"  Enable I2C\n", 0, kEnI2c, 0}, {"  Enable AUX PSU\n", 0, kEnAux, 0}}),
        step(Op::temperature),
        step(Op::voltage_monitor),
        wait(Bit{0, kPgAux}, true, "AUX PSU was not properly powered up!\n"),
        step(Op::skip_pmbus),
        with_rails(Op::core_voltage, {kRailCore}),
        gpio(2, -1, {{"  enable PSUs (except IO voltage)\n", 0, kEnCore | kEnMgt, 0}}),
        step(Op::pvio),
        gpio(3, -1, {{"  enable VIO PSUs\n", 0, kEnIo, 0}}, true),
    };
    return f;
}

}  // namespace

const Family& alpha_family() {
    static const Family f = make_alpha();
    return f;
}

}  // namespace fm_power
