// Family iota (Arria 10): the Intel layout with one transceiver supply.
#include "power/families/fm_family_intel.h"

namespace fm_power {

const Family& iota_family() {
    static const Family f = intel_family("iota", "IOTA",
                                         {{"GXB", 0x31, -1, "  setup GXB PSU at address 0x%02x\n",
                                           "GXB PSU initialization failed: %s\n", false}});
    return f;
}

}  // namespace fm_power
