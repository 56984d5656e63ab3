// Family lambda: wired like mu; its PVIO enable is an output of expander 0x25.
#include "fpga_modules/wiring.h"

namespace vemu {

FmWiring lambda_wiring() {
    return mu_wiring();
}

}  // namespace vemu
