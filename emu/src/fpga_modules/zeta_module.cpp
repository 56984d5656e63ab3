// Family zeta: the Intel layout with receiver and transmitter transceiver converters and an
// auxiliary 0.9 V converter.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring zeta_wiring() {
    FmWiring w = intel_wiring();
    w.converters.push_back({0x32, 1, {{0, 1.0}}, false});
    w.converters.push_back({0x34, 1, {{0, 0.9}}, false});
    return w;
}

}  // namespace vemu
