// Steps of the processing of the clock managers in user designs.
#ifndef VEXTREL_SRC_CLOCK_ACM_INTERNAL_H
#define VEXTREL_SRC_CLOCK_ACM_INTERNAL_H

#include <stdint.h>

#include "vextrel/acm.h"

namespace clockmgmt {

// Finds the configuration section of the ACM on clock k of site `site` of board n (0-based)
// and programs it; *ratio grows to the largest output divider / multiplier seen. A site without
// a section is skipped (with warnings when it has an ACM).
int32_t configure_site_acm(vextrel_handle* h, int32_t n, int32_t site, int k,
                           const vextrel_site_clock_info& info, int32_t* ratio);

}  // namespace clockmgmt

#endif
