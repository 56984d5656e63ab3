// Placing a stacked board in a motherboard's I2C tree.
#include "emu/xboard.h"
#include "vextrel/idprom.h"

namespace vemu {
namespace {

constexpr uint8_t kFirstV2Byte = 32;
constexpr uint8_t kV2Expander = 0x20;

bool is_cable(uint8_t type) {
    return type == IDPROM_BOARD_CABLE || type == IDPROM_BOARD_VERT || type == IDPROM_BOARD_CABLE_V2;
}

}  // namespace

std::shared_ptr<I2cIdprom> add_xboard(I2cTree& i2c, const XBoardSpec& xb) {
    const I2cPath path = xboard_prom_path(xb);
    const bool v2 = path.size() > 3 && path[1] == 0 && path[2] >= kFirstV2Byte;
    if (v2) {
        // One expander enables a pair of V2 connectors (even and odd path byte).
        const I2cPath expander{path[0], path[1], static_cast<uint8_t>(path[2] & ~1u), kV2Expander};
        if (!i2c.find(expander)) i2c.add(expander, std::make_shared<I2cPca9535>(0, 0));
    }
    auto prom = std::make_shared<I2cIdprom>(is_cable(xb.board_type) ? cable_prom(xb)
                                                                    : extension_board_prom(xb));
    i2c.add(path, prom, v2);
    return prom;
}

}  // namespace vemu
