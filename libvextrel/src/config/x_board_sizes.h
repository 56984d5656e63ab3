// Look-ups in the extension-board size table for the configuration analysis.
#ifndef VEXTREL_SRC_CONFIG_X_BOARD_SIZES_H
#define VEXTREL_SRC_CONFIG_X_BOARD_SIZES_H

#include "vextrel/constants.h"

namespace config_analysis {

// The row of size `name`, or null.
const vextrel_board_size* board_size(const char* name);
// True when `connector` is one of the size's connector names.
bool size_has_connector(const vextrel_board_size& size, const char* connector);

}  // namespace config_analysis

#endif
