// Extension boards and cables stacked on the connectors of an FPGA module (and on each other):
// each shows an identification PROM at the I2C path the management controller reports for its
// position, so the host's system scan finds it where a real board would be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emu/i2c.h"

namespace vemu {

// One extension board (PROM board types 2, 8, 12) or cable end (3, 6, 9, 13) to place.
struct XBoardSpec {
    int motherboard = 0;  // 0-based
    int site = 0;         // 0..3
    // The module connector (module connector list name: "ta1", "tb2", "ba1", "ta1v1", "tb1v2",
    // ...) or, above level 1, the top connector of the board below, named the same way.
    std::string connector = "ta1";
    int level = 1;  // 1: on the module; n: on a board of level n - 1
    uint8_t board_type = 12;
    std::string vendor = "vextrel";
    std::string name = "EB-GENERIC";
    std::string size = "A1A1";
    std::string serial = "XB-0001";
    std::string position;  // relative connector position; the size's first connector when empty
    std::vector<std::string> top_connectors;  // size connector names ("a1", "b1", ...)
    int16_t millivolt_min = 1200, millivolt_max = 3300, millivolt_default = 1800;
    bool provides_pvio = false;
    bool interconnection = false;
    uint8_t connector_type = 0;  // connector generation (bottom and top)
    uint8_t cable_end = 0, cable_ends = 2;
};

// The hierarchical I2C path (without length byte) of the PROM of a board at `xb`'s position.
// Throws std::invalid_argument for a connector this emulator cannot stack on.
I2cPath xboard_prom_path(const XBoardSpec& xb);

// The 256-byte PROM image of an extension board (types 2, 8, 12).
std::vector<uint8_t> extension_board_prom(const XBoardSpec& xb);
// The PROM image of a cable end (types 3, 6, 9; 13 uses the extension-board layout).
std::vector<uint8_t> cable_prom(const XBoardSpec& xb);

// Places the board's PROM in `i2c`. Boards on V2 connectors are listed only once the controller
// scans V2 connectors; the site's V2 enable expander (0x20 behind the first V2 connector byte),
// which shows the controller that V2 connectors are present, is added with the first of them.
// Returns the PROM device.
std::shared_ptr<I2cIdprom> add_xboard(I2cTree& i2c, const XBoardSpec& xb);

}  // namespace vemu
