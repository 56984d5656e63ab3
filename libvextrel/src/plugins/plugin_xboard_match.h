// Whether an extension board's PROM describes a known board size (kept apart from the handle
// header, whose variant names the constant tables also define).
#ifndef VEXTREL_SRC_PLUGIN_XBOARD_MATCH_H
#define VEXTREL_SRC_PLUGIN_XBOARD_MATCH_H

#include "vextrel/idprom.h"

namespace vextrel_plugin {

// True when a row of the board-size table has the PROM's size text as its name and the PROM's
// relative connector position as its first connector. Boards without a position (cables,
// modules) never match.
bool is_known_xboard(const idprom* prom);

}  // namespace vextrel_plugin

#endif
