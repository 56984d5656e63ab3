// The extension boards and cables of a host configuration file, as the emulator places them.
#pragma once

#include <libconfig.h>

#include <string>

#include "emu/system.h"

namespace vemu {

// Replaces `o.x_boards`, when the file has the list, with every board and cable
// "system_configuration.x_board_list" names, from its section "system_configuration.<name>": a
// "BOARD" as one extension board whose first position gives its place (a module connector,
// "motherboard_N.SITE.CONNECTOR", or a top connector of another listed board,
// "NAME.SITE.CONNECTOR", one level above it), a "CABLE" or "VERTICAL" as one cable end per
// position. Throws std::runtime_error naming `path` and the entry for a board the emulator cannot
// place.
void add_configured_xboards(const std::string& path, const config_t* cfg, SystemOptions& o);

}  // namespace vemu
