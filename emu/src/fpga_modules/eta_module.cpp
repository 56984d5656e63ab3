// Family eta: the shared wiring, a second VCCINT converter for the processor part that holds its
// voltage, a voltage monitor, and expander 0x22 whose outputs strap the processor (reset routing,
// transceiver lanes, PUDC_B).
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring eta_wiring() {
    FmWiring w = classic_wiring();
    w.converters.push_back({0x31, 1, {{0, 0.85}}, false});
    w.registers.push_back(0x2E);
    w.expanders.push_back(0x22);
    return w;
}

}  // namespace vemu
