// SLT4-R3 motherboards route their JTAG chain through a JTAG module; the bring-up points it at
// the sites that carry modules before the modules are powered.
#include "core/log_macros.h"
#include "quelt/identify.h"
#include "system/up_steps.h"
#include "vextrel/errors.h"

namespace up {
namespace {

constexpr uint8_t kRoutingMode = 2;
constexpr uint8_t kRoutingFlag = 1;

}  // namespace

int32_t route_jtag(vextrel_handle* system, const Description& d) {
    for (int32_t mb = 0; mb < system->mb_count; ++mb) {
        if (system->mb[mb].type != VEXTREL_MB_SLT4_R3) continue;
        uint16_t sites = 0;
        int32_t s = module_sites(d, mb, &sites);
        if (s == E_VEXTREL_OK)
            s = quelt_jtag_configure_routing(system->mb[mb].jtag, kRoutingMode, sites,
                                             kRoutingFlag);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to configure the quelt jtag routing: %s\n",
                          vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace up
