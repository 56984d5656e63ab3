// Family gamma: the shared wiring with five expanders (PVIO run bits on 0x22 and 0x24) and a
// voltage monitor.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring gamma_wiring() {
    FmWiring w = classic_wiring();
    w.expanders = {0x20, 0x21, 0x22, 0x23, 0x24};
    w.registers.push_back(0x2E);
    return w;
}

}  // namespace vemu
