// Family beta: wired like alpha (the processor's boot mode and reset pins are outputs of
// expander 0x20).
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring beta_wiring() {
    return alpha_wiring();
}

}  // namespace vemu
