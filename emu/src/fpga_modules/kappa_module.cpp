// Family kappa: the run/power-good expander 0x21 whose power-good inputs follow its run bits,
// the INT and EXT PVIO expanders, the FM controller and the core and transceiver converters.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring kappa_wiring() {
    FmWiring w;
    w.expanders = {0x20, 0x21, 0x24, 0x25};
    w.follows = {{0x21, 0x0100, 0x21, 0x4000},
                 {0x21, 0x0200, 0x21, 0x0080},
                 {0x21, 0x0400, 0x21, 0x2000},
                 {0x21, 0x0800, 0x21, 0x0040},
                 {0x21, 0x1000, 0x21, 0x0010}};
    w.externals = {{0x20, 0x0010, Surround::fan_simple}};
    add_pvio_converters(w);
    w.converters.push_back({0x30, 1, {}, false});
    w.converters.push_back({0x31, 1, {{0, 1.0}}, false});
    w.converters.push_back({0x32, 1, {{0, 1.0}}, false});
    w.registers = {0x2F};
    w.fm_controller = true;
    return w;
}

}  // namespace vemu
