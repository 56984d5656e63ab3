// System description files (libconfig) for the emulator.
#pragma once

#include <string>

#include "emu/system.h"
#include "emu/tree.h"

namespace vemu {

// Builds the module tree a description file gives. Throws std::runtime_error with the file
// name, line and reason when the file cannot be read or describes an impossible tree.
Tree load_description(const std::string& path);

// The options of a description file's "system" group (the defaults without one), for a system
// whose boards and modules a configuration file gives. A file with a "modules" list, or one that
// cannot be read, throws std::runtime_error as above.
SystemOptions load_system_options(const std::string& path);

// A system as the host's configuration file describes it, in "system_configuration": one
// motherboard per "motherboard_<n>" section (n = 1, 2, ... without gaps), of the variant its
// "type" names (the same for every board), and an FPGA module of the product its "type" names in
// each "fpga_module_<site>" section, and the extension boards and cables of its
// "x_board_list", each placed where its "positions" say (on a module connector such as "TA0" or
// "TB1", or on a top connector of another listed board). Everything else comes from `base`
// (revisions, cables between motherboards, faults; its extension boards unless the file lists
// its own). The user design stays behind site TA1 of the first board unless an Intel-device module
// there has its configuration interface on that link. `port` is "backends.tcp.port" for the "tcp"
// backend, else -1. Throws std::runtime_error with the file name and the reason when the file
// cannot be read or describes a system the emulator cannot build.
struct ConfiguredSystem {
    SystemOptions options;
    int port = -1;
};
ConfiguredSystem system_from_configuration(const std::string& path, SystemOptions base = {});

}  // namespace vemu
