// Family eta: a processor part (boot mode, reset release), two PMBus VCCINT supplies besides the
// PVIO supplies, and a voltage monitor.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

Family make_eta() {
    Family f = classic_family("eta", "ETA", 64);
    f.rails.push_back({"VCCINT_PS", 0x31, -1, "  setup VCCINT PS PSU at address 0x%02x\n",
                       "VCCINT PS PSU initialization failed: %s\n", false});
    add_processor(f);
    f.steps = two_stage_steps(true, "  Enable CORE PSU\n", "  Enable IO PSU\n",
                              {with_rails(Op::rails_on, {kClassicRails})});
    return f;
}

}  // namespace

const Family& eta_family() {
    static const Family f = make_eta();
    return f;
}

}  // namespace fm_power
