// The set-provides-pvio option: the maker's loop-back boards drive PVIO themselves. A loop-back
// board stacked higher up feeds it through the boards below, so the board of its stack that sits
// on the module is marked too.
#include "core/log_macros.h"
#include "system/up_xboards.h"

namespace up {
namespace {

void mark(const Description& d, XBoard& x) {
    const idprom& p = d.proms[static_cast<size_t>(x.proms[0])];
    x.provides_pvio = 1;
    VEXTREL_INFO("  'provides_pvio' of [%s] %s (Serial-no: %s) set to '1'\n", p.vendor, p.name,
                 p.serial_no);
}

}  // namespace

void set_provides_pvio(vextrel_handle* /*system*/, Description& d) {
    for (XBoard& x : d.xb) {
        if (!is_loopback_board(d.proms[static_cast<size_t>(x.proms[0])])) continue;
        mark(d, x);
        int32_t below = x.below.empty() ? -1 : x.below[0];
        for (size_t guard = 0; below >= 0 && guard < d.xb.size(); ++guard) {
            XBoard& under = d.xb[static_cast<size_t>(below)];
            if (under.direct() &&
                is_extension_board(d.proms[static_cast<size_t>(under.proms[0])].board_type))
                mark(d, under);
            below = under.below.empty() ? -1 : under.below[0];
        }
    }
}

}  // namespace up
