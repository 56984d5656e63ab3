// Family iota: the Intel layout with one transceiver converter.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring iota_wiring() {
    return intel_wiring();
}

}  // namespace vemu
