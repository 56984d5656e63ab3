// Family delta: the shared wiring with a third expander for the PVIO run bits, and a voltage
// monitor.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring delta_wiring() {
    FmWiring w = classic_wiring();
    w.expanders = {0x20, 0x21, 0x22};
    w.registers.push_back(0x2E);
    return w;
}

}  // namespace vemu
