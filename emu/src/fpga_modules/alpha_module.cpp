// Family alpha: the shared wiring and a voltage monitor.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring alpha_wiring() {
    FmWiring w = classic_wiring();
    w.registers.push_back(0x2E);
    return w;
}

}  // namespace vemu
