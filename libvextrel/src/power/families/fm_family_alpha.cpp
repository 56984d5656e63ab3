// Family alpha: the shared layout, with the supplies except the I/O voltages enabled before the
// PVIO supplies, and a voltage monitor besides the temperature monitor.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

Family make_alpha() {
    Family f = classic_family("alpha", "ALPHA", 1);
    f.steps = two_stage_steps(false, "  enable PSUs (except IO voltage)\n", "  enable VIO PSUs\n");
    return f;
}

}  // namespace

const Family& alpha_family() {
    static const Family f = make_alpha();
    return f;
}

}  // namespace fm_power
