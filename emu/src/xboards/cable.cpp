// A cable end's identification PROM: which end of how many it is and the I/O voltage range the
// cable carries. The third cable generation uses the extension-board layout.
#include <stdexcept>

#include "xboards/xboard_prom.h"

namespace vemu {

std::vector<uint8_t> cable_prom(const XBoardSpec& xb) {
    if (xb.board_type == IDPROM_BOARD_CABLE_V3) return extension_board_prom(xb);
    idprom r = xboard_prom_header(xb);
    idprom_cable& c = r.board_data.cable;
    switch (xb.board_type) {
        case IDPROM_BOARD_CABLE_V2:
            c.connector_type = xb.connector_type;
            break;
        case IDPROM_BOARD_CABLE:
        case IDPROM_BOARD_VERT:
            break;
        default:
            throw std::invalid_argument("not a cable PROM layout");
    }
    c.connector_count = xb.cable_ends;
    c.connector_id = xb.cable_end;
    c.millivolt_min = xb.millivolt_min;
    c.millivolt_max = xb.millivolt_max;
    c.millivolt_default = xb.millivolt_default;
    return xboard_prom_image(r);
}

}  // namespace vemu
