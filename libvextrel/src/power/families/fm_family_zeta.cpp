// Family zeta (Stratix 10): the Intel layout with receiver and transmitter transceiver supplies
// and an auxiliary 0.9 V supply.
#include "power/families/fm_family_intel.h"

namespace fm_power {

const Family& zeta_family() {
    static const Family f =
        intel_family("zeta", "ZETA", 32 | 128,
                     {{"RGXB", 0x31, -1, "  setup RGXB PSU at address 0x%02x\n",
                       "RGXB PSU initialization failed: %s\n", false},
                      {"TGXB", 0x32, -1, "  setup TGXB PSU at address 0x%02x\n",
                       "TGXB PSU initialization failed: %s\n", false},
                      {"P0V9_AUX", 0x34, -1, "  setup P0V9 AUX PSU at address 0x%02x\n",
                       "P0V9 AUX PSU initialization failed: %s\n", false}});
    return f;
}

}  // namespace fm_power
