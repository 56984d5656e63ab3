// Family alpha: the shared layout, with the supplies except the I/O voltages enabled before the
// PVIO supplies, a voltage monitor besides the temperature monitor, and the monitor's second
// temperature algorithm switched on when the module's settings ask for it.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

Family make_alpha() {
    Family f = classic_family("alpha", "ALPHA", 1);
    // Register 0x23 of the temperature monitor selects its algorithm: 1 the second one.
    f.settings.push_back(
        {"switch_temperature_algorithm", nullptr, {}, nullptr, 1, kTempMonitor, kTempAlgorithm});
    f.steps = two_stage_steps(false, "  enable PSUs (except IO voltage)\n", "  enable VIO PSUs\n");
    return f;
}

}  // namespace

const Family& alpha_family() {
    static const Family f = make_alpha();
    return f;
}

}  // namespace fm_power
