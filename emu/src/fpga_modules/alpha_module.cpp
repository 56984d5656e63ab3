// Family alpha: the shared wiring and a voltage monitor; register 0x23 of its temperature monitor
// (0x2F) selects the second temperature algorithm with 1.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring alpha_wiring() {
    FmWiring w = classic_wiring();
    w.registers.push_back(0x2E);
    return w;
}

}  // namespace vemu
