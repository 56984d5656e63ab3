// The wiring most XILINX modules share, and the Intel layout of zeta and iota.
#include "fpga_modules/wiring.h"

namespace vemu {

// Expanders 0x20 and 0x21, with each of the low four input bits of 0x20 following the output bit
// eight places higher on the same expander.
FmWiring classic_wiring() {
    FmWiring w;
    w.expanders = {0x20, 0x21};
    for (uint16_t bit = 0; bit < 4; ++bit) {
        w.follows.push_back(
            {0x20, static_cast<uint16_t>(1u << bit), 0x20, static_cast<uint16_t>(0x100u << bit)});
    }
    // Input bit 0x0010 of expander 0x20 is set while the fan_simple condition holds.
    w.externals = {{0x20, 0x0010, Surround::fan_simple}};
    add_pvio_converters(w);
    w.converters.push_back({0x30, 1, {}, false});
    w.registers = {0x2F};
    return w;
}

FmWiring intel_wiring() {
    FmWiring w;
    w.expanders = {0x20, 0x22, 0x23};
    // Bits 0x0001 and 0x0002 of expander 0x20 both follow bit 0x0001 of expander 0x22, the second
    // inverted.
    w.follows = {{0x20, 0x0001, 0x22, 0x0001},
                 {0x20, 0x0002, 0x22, 0x0001, true},
                 {0x20, 0x0004, 0x22, 0x0002},
                 {0x20, 0x0008, 0x22, 0x0008}};
    w.externals = {{0x20, 0x0010, Surround::fan_simple}};
    add_pvio_converters(w);
    w.converters.push_back({0x30, 1, {}, false});
    w.converters.push_back({0x31, 1, {{0, 1.0}}, false});
    w.registers = {0x2F};
    // Makes add_fpga_module place an FM controller at address 0x28.
    w.fm_controller = true;
    return w;
}

}  // namespace vemu
