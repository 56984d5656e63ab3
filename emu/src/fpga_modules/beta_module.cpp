// Family beta: the shared wiring, the processor's boot mode and reset pins on expander 0x20's
// outputs, and a voltage monitor.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring beta_wiring() {
    FmWiring w = classic_wiring();
    w.registers.push_back(0x2E);
    return w;
}

}  // namespace vemu
