/*
 * Decides whether an extension board's PROM matches a row of the board-size table. Only the EB_V1,
 * EB_V2, EB_V3 and CABLE_V3 layouts yield a relative connector position. A row matches when its
 * name equals the PROM's size text and its first connector equals that position. The plugin
 * dispatcher uses the answer to skip boards before any vendor or name matching.
 */
#include "plugins/plugin_xboard_match.h"

#include <cstring>

#include "vextrel/constants.h"

namespace vextrel_plugin {
namespace {

// The relative connector position text of the extension-board layouts, or null.
const char* relative_position(const idprom* prom) {
    switch (prom->board_type) {
        case IDPROM_BOARD_EB_V1:
            return prom->board_data.eb_v1.relative_connector_position;
        case IDPROM_BOARD_EB_V2:
            return prom->board_data.eb_v2.relative_connector_position;
        case IDPROM_BOARD_EB_V3:
        // CABLE_V3 PROMs are read through the eb_v3 layout of board_data.
        case IDPROM_BOARD_CABLE_V3:
            return prom->board_data.eb_v3.relative_connector_position;
        default:
            return nullptr;
    }
}

}  // namespace

bool is_known_xboard(const idprom* prom) {
    const char* position = prom ? relative_position(prom) : nullptr;
    if (!position) return false;
    // The table ends at the first row with a null name. Rows with a count of 0 are passed over
    // before their connectors[0] is read.
    for (const vextrel_board_size* row = board_size_table; row->name; ++row) {
        if (std::strcmp(row->name, prom->size) == 0 && row->count > 0 &&
            std::strcmp(row->connectors[0], position) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace vextrel_plugin
