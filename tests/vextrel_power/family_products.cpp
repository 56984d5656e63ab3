// Kept apart from the suites: the constant tables' header and the handle's header both name the
// motherboard variants.
#include "family_products.h"

#include "vextrel/constants.h"

namespace powertest {

std::string product_of_family(int32_t family) {
    const vextrel_fm_family* rows = vextrel_fm_family_rows();
    for (int32_t i = 0; i < fm_family_count(); ++i) {
        if (rows[i].family == family) return rows[i].product;
    }
    return "";
}

}  // namespace powertest
