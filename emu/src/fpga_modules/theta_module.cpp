// Family theta: the shared wiring, transceiver and 1.8 V converters holding their voltages, and
// the Si5332 clock generator.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring theta_wiring() {
    FmWiring w = classic_wiring();
    w.converters.push_back({0x33, 1, {{0, 0.9}}, false});
    w.converters.push_back({0x35, 1, {{0, 1.2}}, false});
    w.converters.push_back({0x42, 1, {{0, 1.8}}, false});
    w.registers.push_back(0x6A);
    return w;
}

}  // namespace vemu
