// The voltage range and default of a connector, from the PROM of the board that carries it:
// per connector record for the newer module layouts, one range for the whole board otherwise.
#include <cstring>

#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "system/up_xvio.h"
#include "vextrel/connectors.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"

namespace up {
namespace {

// Stands for a connector without a known kind; negative kind lookups are mapped to it.
constexpr int32_t kNoKind = 255;
constexpr int16_t kPatchedMax = 3465;
// First-layout modules whose second top connector takes up to 3465 mV.
constexpr const char* kPatchedProducts[] = {"FM-A3", "FM-A4"};

// The module-relative connector number (0..3, 16..19, 35, 36) or, for stacked connector kinds,
// the site-0 code; -1 for codes that have neither.
int32_t relative_code(uint32_t con) {
    return con_site_relative(static_cast<int32_t>(con));
}

// Values 0..255 are module-relative numbers; anything else, including -1, is handled as a stacked
// kind code.
bool has_number(int32_t rel) {
    return rel >= 0 && rel < 256;
}

Range of(const idprom_voltage& r) {
    return {r.millivolt_min, r.millivolt_max, r.millivolt_default};
}

// Both report helpers log a critical message and return the internal error, so callers can return
// their result directly.
int32_t unsupported_position() {
    VEXTREL_CRITICAL("invalid or unsupported connector position???\n");
    return E_VEXTREL_INTERNAL_ERROR;
}

int32_t not_in_prom() {
    VEXTREL_CRITICAL("connector not found in IDPROM???\n");
    return E_VEXTREL_INTERNAL_ERROR;
}

// Linear search in which the first record whose connector equals `rel` gives the range; numbers
// outside 0..255 and numbers without a record are internal errors.
int32_t from_records(const idprom_voltage* records, int count, int32_t rel, Range& out) {
    if (!has_number(rel)) return unsupported_position();
    for (int i = 0; i < count; ++i)
        if (records[i].connector == rel) return out = of(records[i]), E_VEXTREL_OK;
    return not_in_prom();
}

// The connector kind path byte of a module-relative code.
int32_t kind_of(int32_t rel) {
    // Stacked codes carry their kind in the upper 16 bits; module numbers go through their name,
    // and a missing name or failed lookup gives kNoKind.
    if (!has_number(rel)) return kind_byte_from_code(rel >> 16);
    const char* name = module_con_name(rel);
    const int32_t kind = name ? kind_byte_from_name(name) : -1;
    return kind < 0 ? kNoKind : kind;
}

// Numbered connectors are looked up first in the single records, bounded by both the stored count
// and the slot limit; otherwise the kind's first position in group_kinds is mapped onto the groups
// by running counts.
int32_t from_fm_v4(const idprom_fm_v4& p, int32_t rel, Range& out) {
    const int32_t kind = kind_of(rel);
    if (!has_number(rel) && kind == kNoKind) return unsupported_position();
    for (int i = 0; has_number(rel) && i < p.connector_count && i < IDPROM_FM_V4_SINGLE_SLOTS; ++i)
        if (p.connectors[i].connector == rel) return out = of(p.connectors[i]), E_VEXTREL_OK;
    int32_t position = -1;
    for (int j = 0; j < p.group_connector_count && j < IDPROM_FM_V4_GROUPED_MAX && position < 0;
         ++j)
        if (kind != kNoKind && p.group_kinds[j] == kind) position = j;
    // Example: with group counts 2 and 3 and position 3, the total after group 0 is 2 and not past
    // 3, after group 1 it is 5, so group 1's range applies; a position past the total is not in
    // the PROM.
    int32_t running = 0;
    for (int g = 0; position >= 0 && g < IDPROM_FM_V4_GROUP_SLOTS; ++g) {
        running += p.groups[g].connector;
        if (running > position) return out = of(p.groups[g]), E_VEXTREL_OK;
    }
    return not_in_prom();
}

// First-layout modules carry one range for the whole module; only connector 1 of the listed
// products gets its maximum raised.
Range from_fm_v1(const idprom& p, int32_t rel) {
    const idprom_fm_v1& m = p.board_data.fm_v1;
    Range r{m.millivolt_min, m.millivolt_max, m.millivolt_default};
    for (const char* product : kPatchedProducts) {
        if (rel == 1 && std::strcmp(p.name, product) == 0) {
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "patching millivolt_max for TA2 to 3465mV\n");
            r.max = kPatchedMax;
        }
    }
    return r;
}

template <typename Board>
Range of_board(const Board& b) {
    return {b.millivolt_min, b.millivolt_max, b.millivolt_default};
}

}  // namespace

// Exact, case-sensitive match in which the first row with the name wins; unknown names give -1.
int32_t millivolt_of_name(const char* text) {
    const vextrel_voltage_name* rows = vextrel_voltage_name_rows();
    for (int32_t i = 0; i < voltage_name_count(); ++i)
        if (std::strcmp(rows[i].name, text) == 0) return rows[i].millivolt;
    return -1;
}

// c.board must be a valid index into d.proms; module layouts V2..V4 look the connector up per
// record, while extension boards and cables use one range for the whole board.
int32_t connector_range(const Description& d, const Connector& c, Range& out) {
    const idprom& p = d.proms[static_cast<size_t>(c.board)];
    const int32_t rel = relative_code(c.at.con);
    switch (p.board_type) {
        case IDPROM_BOARD_FM_V1:
            out = from_fm_v1(p, rel);
            return E_VEXTREL_OK;
        case IDPROM_BOARD_FM_V2:
            return from_records(p.board_data.fm_v2.connectors, p.board_data.fm_v2.connector_count,
                                rel, out);
        case IDPROM_BOARD_FM_V3:
            return from_records(p.board_data.fm_v3.connectors, p.board_data.fm_v3.connector_count,
                                rel, out);
        case IDPROM_BOARD_FM_V4:
            return from_fm_v4(p.board_data.fm_v4, rel, out);
        case IDPROM_BOARD_EB_V1:
            out = of_board(p.board_data.eb_v1);
            return E_VEXTREL_OK;
        case IDPROM_BOARD_EB_V2:
            out = of_board(p.board_data.eb_v2);
            return E_VEXTREL_OK;
        // CABLE_V3 PROMs are read through the eb_v3 layout, and the older cable kinds through the
        // cable layout.
        case IDPROM_BOARD_EB_V3:
        case IDPROM_BOARD_CABLE_V3:
            out = of_board(p.board_data.eb_v3);
            return E_VEXTREL_OK;
        case IDPROM_BOARD_CABLE:
        case IDPROM_BOARD_VERT:
        case IDPROM_BOARD_CABLE_V2:
            out = of_board(p.board_data.cable);
            return E_VEXTREL_OK;
        default:
            VEXTREL_CRITICAL("Invalid boardtype %d????\n", p.board_type);
            return E_VEXTREL_INTERNAL_ERROR;
    }
}

// Stacked connectors print as their slot; module connectors use the motherboard's type, and
// `raise` takes effect only when that type has the R3 bit.
const char* connector_text(vextrel_handle* system, const Connector& c, bool raise) {
    if (c.xboard >= 0) return slot_text(system, c.at);
    const bool r3 = (system->mb[c.at.mb].type & VEXTREL_MB_R3_MASK) != 0;
    return vextrel_con_position_text(&system->scratch, system->mb[c.at.mb].type, c.at.mb,
                                     static_cast<int32_t>(c.at.con), raise && r3 ? 1 : 0);
}

}  // namespace up
