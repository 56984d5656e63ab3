// An extension board's identification PROM: one of the three extension-board layouts with its
// connector position, I/O voltage range and top connectors.
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "vextrel/connectors.h"
#include "vextrel/constants.h"
#include "xboards/xboard_prom.h"

namespace vemu {
namespace {

// Connector code of a size connector name on the motherboard's R1 list ("b1" is "TB1").
uint16_t connector_code(const std::string& name) {
    // Prefixes "T" and upper-cases each character, so "b1" is looked up as "TB1"; a negative code
    // from con_code_from_name means the name is unknown and becomes an exception.
    std::string upper = "T";
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int32_t code = con_code_from_name(upper.c_str());
    if (code < 0) throw std::invalid_argument("unknown top connector '" + name + "'");
    return static_cast<uint16_t>(code);
}

// An explicit position in the spec wins; otherwise the first connector of the board_size_table row
// named xb.size is used, scanning until the row with a null name that ends the table.
std::string position_of(const XBoardSpec& xb) {
    if (!xb.position.empty()) return xb.position;
    for (const vextrel_board_size* row = board_size_table; row->name; ++row)
        if (xb.size == row->name) return row->connectors[0];
    throw std::invalid_argument("unknown board size '" + xb.size + "'");
}

template <typename Eb>
void fill_common(Eb& eb, const XBoardSpec& xb) {
    copy_text(eb.relative_connector_position, position_of(xb));
    eb.is_interconnection_board = xb.interconnection ? 1 : 0;
    eb.millivolt_min = xb.millivolt_min;
    eb.millivolt_max = xb.millivolt_max;
    eb.millivolt_default = xb.millivolt_default;
    eb.provides_pv_io = xb.provides_pvio ? 1 : 0;
}

template <typename Eb>
void fill_with_tops(Eb& eb, const XBoardSpec& xb) {
    fill_common(eb, xb);
    eb.bottom_connector_type = xb.connector_type;
    // Checked before the loop so the fixed top_connectors array is never written past its end;
    // top_connector_count starts at 0 because the header record is zeroed.
    if (xb.top_connectors.size() > IDPROM_EB_MAX_TOP_CONNECTORS)
        throw std::invalid_argument("at most 3 top connectors");
    // Each top connector is recorded with the same connector type as the bottom connector, plus
    // its code from the R1 list.
    for (const std::string& top : xb.top_connectors)
        eb.top_connectors[eb.top_connector_count++] = {xb.connector_type, connector_code(top)};
}

}  // namespace

std::vector<uint8_t> extension_board_prom(const XBoardSpec& xb) {
    idprom r = xboard_prom_header(xb);
    switch (xb.board_type) {
        case IDPROM_BOARD_EB_V1:
            fill_common(r.board_data.eb_v1, xb);
            // The V1 layout records only whether any top connector exists, not which ones, so top
            // connector names are not looked up here.
            r.board_data.eb_v1.has_top_connector = xb.top_connectors.empty() ? 0 : 1;
            break;
        case IDPROM_BOARD_EB_V2:
            fill_with_tops(r.board_data.eb_v2, xb);
            break;
        case IDPROM_BOARD_EB_V3:
        // A third-generation cable shares the V3 extension-board layout; cable_prom forwards that
        // type here.
        case IDPROM_BOARD_CABLE_V3:
            fill_with_tops(r.board_data.eb_v3, xb);
            break;
        default:
            throw std::invalid_argument("not an extension-board PROM layout");
    }
    return xboard_prom_image(r);
}

}  // namespace vemu
