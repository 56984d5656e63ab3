// The extension boards and cables of the scan: where each bottom and top connector of a board
// sits, from the connector its PROM is reached through and its size; the ends of a cable
// gathered by their common identity.
#include <cstring>

#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace up {
namespace {

// Linear search of board_size_table, which ends at a row whose name is null. Returns nullptr when
// the PROM's size text is not listed.
const vextrel_board_size* size_row(const char* name) {
    for (const vextrel_board_size* row = board_size_table; row->name; ++row)
        if (std::strcmp(row->name, name) == 0) return row;
    return nullptr;
}

// Logs where the PROM was reached and who made it, then the bad field. It always returns
// E_VEXTREL_IDPROM_WRONG_ENTRY, so callers can return its result directly.
int32_t invalid_contents(vextrel_handle* system, const Description& d, int32_t index,
                         const char* field, const char* value) {
    const idprom& p = d.proms[static_cast<size_t>(index)];
    VEXTREL_ERROR("Invalid IDPROM contents of %s [%s] %s (Serial-no: %s):\n",
                  vextrel_prompath_to_text(system, &system->boards[index]), p.vendor, p.name,
                  p.serial_no);
    VEXTREL_ERROR("  %s '%s' is not valid\n", field, value);
    return E_VEXTREL_IDPROM_WRONG_ENTRY;
}

// One view of the EBv1, EBv2 and EBv3 PROM data, so add_board needs only one code path. `tops`
// points into the PROM's own data in `d.proms`.
struct Layout {
    const char* position;
    uint8_t bottom_type;
    int32_t top_count;
    const idprom_top_connector* tops;
    bool pass_through;  // EBv1: its top connectors are above its bottom connectors
    int32_t provides_pvio;
};

// The layouts with top connectors (EBv2, EBv3) share everything after the position text.
template <typename Eb>
Layout with_tops(const Eb& e) {
    return {e.relative_connector_position,
            e.bottom_connector_type,
            e.top_connector_count,
            e.top_connectors,
            false,
            e.provides_pv_io};
}

// EBv1 has no top connector list and reports bottom type 0. The default branch also serves
// IDPROM_BOARD_CABLE_V3, which collect_xboards sends here, so any type other than EBv1 and EBv2 is
// read with the EBv3 layout.
Layout layout_of(const idprom& p) {
    switch (p.board_type) {
        case IDPROM_BOARD_EB_V1: {
            const idprom_eb_v1& e = p.board_data.eb_v1;
            return {e.relative_connector_position,
                    0,
                    0,
                    nullptr,
                    e.has_top_connector != 0,
                    e.provides_pv_io};
        }
        case IDPROM_BOARD_EB_V2:
            return with_tops(p.board_data.eb_v2);
        default:
            return with_tops(p.board_data.eb_v3);
    }
}

// A board of an extension-board layout: its connectors from its size, placed by the connector
// its PROM sits on.
int32_t add_board(vextrel_handle* system, Description& d, int32_t index) {
    const idprom& p = d.proms[static_cast<size_t>(index)];
    const vextrel_prompath& at = system->boards[index];
    const Layout l = layout_of(p);
    const vextrel_board_size* row = size_row(p.size);
    // A size missing from the table is reported against the "size" field.
    if (!row) return invalid_contents(system, d, index, "size", p.size);
    const int32_t own = size_connector_code(l.position);
    bool listed = false;
    for (int32_t i = 0; i < row->count; ++i)
        listed |= std::strcmp(row->connectors[i], l.position) == 0;
    // The position must have a code and must be one of the connectors of the board's size.
    if (own < 0 || !listed)
        return invalid_contents(system, d, index, "relative_connector_position", l.position);
    XBoard x;
    // How many sites the board lies away from the position its PROM names. For example, a PROM
    // reached at site 2 whose position lies on site 0 gives a shift of 2, and every other
    // connector of the size moves two sites.
    x.site_shift = site_of_code(at.con) - site_of_code(static_cast<uint32_t>(own));
    x.provides_pvio = l.provides_pvio;
    for (int32_t i = 0; i < row->count; ++i) {
        const bool mine = std::strcmp(row->connectors[i], l.position) == 0;
        const int32_t code = size_connector_code(row->connectors[i]);
        // The connector the PROM is reached through keeps the exact code of its path. The others
        // are the size's codes moved by the shift, and one moved outside sites 0..3 rejects the
        // size.
        const uint32_t con = mine ? at.con : shift_sites(static_cast<uint32_t>(code), x.site_shift);
        if (code < 0 || site_of_code(con) < 0)
            return invalid_contents(system, d, index, "size", p.size);
        x.proms.push_back(index);
        // All bottom connectors share the motherboard and stack level of the PROM path. They
        // follow the order of the size row, which take_vio relies on.
        x.bottoms.push_back({at.mb, con, at.level});
        x.bottom_types.push_back(l.bottom_type);
        // An EBv1 with a top connector passes every bottom connector straight up, at the same code
        // and with the same type.
        if (l.pass_through) {
            x.tops.push_back(con);
            x.top_types.push_back(l.bottom_type);
        }
    }
    // Top connectors come from the PROM's relative positions, moved by the same site shift as the
    // bottoms.
    for (int32_t t = 0; t < l.top_count; ++t) {
        const uint32_t con = shift_sites(l.tops[t].relative_position, x.site_shift);
        if (site_of_code(con) < 0) return invalid_contents(system, d, index, "top connector", "");
        x.tops.push_back(con);
        x.top_types.push_back(l.tops[t].type);
    }
    d.xb.push_back(std::move(x));
    return E_VEXTREL_OK;
}

// Ends of one cable carry equal vendor, name and serial number. The split cable instead compares
// only a prefix of the serial.
bool same_cable(const idprom& a, const idprom& b) {
    return std::strcmp(a.vendor, b.vendor) == 0 && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.serial_no, b.serial_no) == 0;
}

// A cable end of the cable layouts joins the cable of the same identity, in end order.
void add_cable_end(vextrel_handle* system, Description& d, int32_t index) {
    const idprom& p = d.proms[static_cast<size_t>(index)];
    const vextrel_prompath& at = system->boards[index];
    // Only CABLE_V2 PROMs carry a connector type; the ends of other cables get type 0.
    const uint8_t type =
        p.board_type == IDPROM_BOARD_CABLE_V2 ? p.board_data.cable_v2.connector_type : 0;
    // Joins an existing entry only if its first PROM is a cable of the same identity. CABLE_V3
    // entries are skipped because add_board builds them.
    for (XBoard& x : d.xb) {
        const idprom& first = d.proms[static_cast<size_t>(x.proms[0])];
        if (first.board_type == IDPROM_BOARD_CABLE_V3 || !is_cable(first.board_type) ||
            !same_cable(first, p))
            continue;
        // Keeps the ends sorted by connector_id, with an equal id placed after the ends already
        // there. For example, with ends of ids 0 and 2 present, a new end of id 1 goes to position
        // 1.
        size_t pos = 0;
        while (pos < x.proms.size() &&
               d.proms[static_cast<size_t>(x.proms[pos])].board_data.cable.connector_id <=
                   p.board_data.cable.connector_id)
            ++pos;
        x.proms.insert(x.proms.begin() + static_cast<long>(pos), index);
        x.bottoms.insert(x.bottoms.begin() + static_cast<long>(pos), {at.mb, at.con, at.level});
        x.bottom_types.insert(x.bottom_types.begin() + static_cast<long>(pos), type);
        return;
    }
    // The first end found of a cable starts a new entry.
    XBoard x;
    x.proms.push_back(index);
    x.bottoms.push_back({at.mb, at.con, at.level});
    x.bottom_types.push_back(type);
    d.xb.push_back(std::move(x));
}

}  // namespace

// Rebuilds `d.xb` from scratch in scan order. Module PROMs and other non-board PROMs add nothing,
// and split-cable halves are skipped here and paired at the end. The first invalid board stops the
// collection.
int32_t collect_xboards(vextrel_handle* system, Description& d) {
    d.xb.clear();
    for (int32_t i = 0; i < system->board_count; ++i) {
        const idprom& p = d.proms[static_cast<size_t>(i)];
        if (is_split_cable(p)) continue;
        int32_t s = E_VEXTREL_OK;
        if (is_extension_board(p.board_type) || p.board_type == IDPROM_BOARD_CABLE_V3) {
            s = add_board(system, d, i);
        } else if (is_cable(p.board_type)) {
            add_cable_end(system, d, i);
        }
        if (s != E_VEXTREL_OK) return s;
    }
    return pair_split_cables(system, d);
}

}  // namespace up
