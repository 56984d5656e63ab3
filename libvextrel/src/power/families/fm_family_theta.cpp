// Family theta: PMBus transceiver, 1.8 V and core supplies, power-good inputs of P0V85, P2V0 and
// P1V8_MGT, and an Si5332 clock generator started when the module's section asks for it.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

Family make_theta() {
    Family f = classic_family("theta", "THETA", 256);
    const int8_t mgt = kClassicRails;
    f.rails.push_back({"P0V9_MGT", 0x33, -1, "  setup MGTAVCC P0V9 PSU at address 0x%02x\n",
                       "MGTAVCC PSU initialization failed: %s\n", false});
    f.rails.push_back({"P1V2_MGT", 0x35, -1, "  setup MGTAVTT P1V2 PSU at address 0x%02x\n",
                       "MGTAVTT PSU initialization failed: %s\n", false});
    f.rails.push_back({"P1V8", 0x42, -1, "  setup P1V8 PSU at address 0x%02x\n",
                       "P1V8 PSU initialization failed: %s\n", false});
    // The shared steps with the clock generator after the auxiliary supply and the transceiver
    // and 1.8 V converters after the core.
    f.steps[2].failure = "P0V85 PSU was not properly powered up!\n";
    f.steps.insert(f.steps.begin() + 3, hook(Hook::clock_generator));
    f.steps.insert(f.steps.begin() + 7, with_rails(Op::rails_on, {mgt, static_cast<int8_t>(mgt + 1),
                                                                  static_cast<int8_t>(mgt + 2)}));
    f.power_good = {{{0, kPgAux}, "P0V85"}, {{0, kPgIo}, "P2V0"}, {{0, kPgMgt}, "P1V8_MGT"}};
    return f;
}

}  // namespace

const Family& theta_family() {
    static const Family f = make_theta();
    return f;
}

}  // namespace fm_power
