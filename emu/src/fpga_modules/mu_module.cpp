// Family mu: P5V0 good and P12V0_XPWR1 ready follow the second power path, P2V5 good follows
// the 2.5 V enable, the external 12 V inputs come from the module's supply; converters for the
// core, transceivers, 1.8 V/HBM and PVIO, and four converters sequenced by the module itself.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring mu_wiring() {
    FmWiring w;
    w.expanders = {0x20, 0x25};
    w.follows = {{0x20, 0x0010, 0x20, 0x8000},
                 {0x25, 0x0004, 0x20, 0x8000, true},
                 {0x25, 0x0200, 0x25, 0x0002}};
    w.externals = {{0x20, 0x0008, Surround::fan_simple},
                   {0x25, 0x0400, Surround::ext12_within_limit},
                   {0x25, 0x0800, Surround::ext12_present}};
    add_pvio_converters(w);
    w.converters.push_back({0x42, 2, {{0, 1.8}, {1, 1.2}}, false});
    for (uint8_t a : {0x41, 0x40, 0x45, 0x46}) w.converters.push_back({a, 1, {{0, 1.0}}, true});
    w.converters.push_back({0x30, 1, {}, false});
    w.converters.push_back({0x33, 1, {{0, 0.9}}, false});
    w.converters.push_back({0x35, 1, {{0, 1.2}}, false});
    w.registers = {0x2F};
    return w;
}

}  // namespace vemu
