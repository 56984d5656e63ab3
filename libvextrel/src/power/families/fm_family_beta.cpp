// Family beta: a processor part whose boot mode comes from the module's settings; supplies in two
// stages; the processor reset is released by the bring-up after the configuration.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

Family make_beta() {
    Family f = classic_family("beta", "BETA", 2 | 4);
    add_processor(f);
    f.steps = two_stage_steps(true, "  Enable CORE PSU\n", "  Enable IO PSU\n");
    return f;
}

}  // namespace

const Family& beta_family() {
    static const Family f = make_beta();
    return f;
}

}  // namespace fm_power
