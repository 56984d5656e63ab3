// Family eta: the shared wiring, a second VCCINT converter for the processor part that holds its
// voltage, and a voltage monitor.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring eta_wiring() {
    FmWiring w = classic_wiring();
    w.converters.push_back({0x31, 1, {{0, 0.85}}, false});
    w.registers.push_back(0x2E);
    return w;
}

}  // namespace vemu
