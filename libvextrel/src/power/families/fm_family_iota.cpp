// Family iota (Arria 10): the Intel layout with one transceiver supply, and the only family
// whose over-temperature shutdown a setting can switch off.
#include "power/families/fm_family_intel.h"
#include "vextrel/config.h"

namespace fm_power {
namespace {

Family make_iota() {
    Family f = intel_family("iota", "IOTA", 512,
                            {{"GXB", 0x31, -1, "  setup GXB PSU at address 0x%02x\n",
                              "GXB PSU initialization failed: %s\n", false}});
    f.shutdown_switch = VEXTREL_ENV_IOTA_DISABLE_SHUTDOWN;
    return f;
}

}  // namespace

const Family& iota_family() {
    static const Family f = make_iota();
    return f;
}

}  // namespace fm_power
