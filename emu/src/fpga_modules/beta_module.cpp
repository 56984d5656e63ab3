// Family beta: wired like alpha; the processor's boot mode and reset pins are outputs of
// expander 0x20, its reset routing, USB and Ethernet straps outputs of expander 0x22.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring beta_wiring() {
    FmWiring w = alpha_wiring();
    w.expanders.push_back(0x22);
    return w;
}

}  // namespace vemu
