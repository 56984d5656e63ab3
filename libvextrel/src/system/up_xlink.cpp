// Every extension board and cable to what it is plugged onto: a bottom connector on the first
// level sits on a connector of the module in that site, one higher up on a top connector of a
// board one level below; the connector generations must agree.
#include <algorithm>

#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace up {
namespace {

// Every linking failure returns this one code after its message.
constexpr int32_t kNotFound = E_VEXTREL_CONNECTOR_NOT_DETERMINED;

const idprom& prom_of(const Description& d, const XBoard& x, size_t end) {
    return d.proms[static_cast<size_t>(x.proms[end])];
}

// A site's first connector code is site times four, so a board at code 13 (site 3) needs a module
// on connector 12 of the same motherboard.
bool has_module(const Description& d, const Slot& s) {
    const uint32_t base = static_cast<uint32_t>(site_of_code(s.con)) * 4;
    return std::any_of(d.modules.begin(), d.modules.end(),
                       [&](const vextrel_fm_module& m) { return m.mb == s.mb && m.con == base; });
}

// The board one level below `s` with a top connector there, or -1; its connector's generation.
int32_t board_below(const Description& d, const Slot& s, int32_t& generation) {
    // Only a board's first bottom connector places it: same motherboard, one level lower; the
    // first such board in xb order with a matching top code wins, and `generation` is written only
    // on a match.
    for (size_t k = 0; k < d.xb.size(); ++k) {
        const XBoard& x = d.xb[k];
        if (x.bottoms.empty() || x.bottoms[0].mb != s.mb || x.bottoms[0].level != s.level - 1)
            continue;
        for (size_t t = 0; t < x.tops.size(); ++t) {
            if (x.tops[t] != s.con) continue;
            generation = x.top_types[t];
            return static_cast<int32_t>(k);
        }
    }
    return -1;
}

int32_t link_end(vextrel_handle* system, Description& d, size_t index, size_t end) {
    XBoard& x = d.xb[index];
    const Slot s = x.bottoms[end];
    const idprom& p = prom_of(d, x, end);
    int32_t below = -1, generation = 0;
    // On the first level the module site itself is the base, so the generation comes from the
    // slot's own code and `below` stays -1.
    if (s.level == 1) {
        if (!has_module(d, s)) {
            VEXTREL_ERROR(
                "The board [%s] %s (Serial-no: %s) at <%s> is plugged onto an empty "
                "FPGA-module site\n",
                p.vendor, p.name, p.serial_no, slot_text(system, s));
            return kNotFound;
        }
        generation = connector_generation(s.con);
    } else if ((below = board_below(d, s, generation)) < 0) {
        VEXTREL_ERROR(
            "The board [%s] %s (Serial-no: %s) at <%s> is not plugged onto a top "
            "connector of a board below it\n",
            p.vendor, p.name, p.serial_no, slot_text(system, s));
        return kNotFound;
    }
    // Both paths must agree with the generation recorded for this bottom connector, so a V1 module
    // code (35..42) under a bottom recorded as generation 2 fails here.
    if (generation != x.bottom_types[end]) {
        VEXTREL_ERROR(
            "The connector of the board [%s] %s (Serial-no: %s) at <%s> is of type "
            "V%d,\n",
            p.vendor, p.name, p.serial_no, slot_text(system, s), x.bottom_types[end]);
        VEXTREL_ERROR("  but it is plugged onto a connector of type V%d\n", generation);
        return kNotFound;
    }
    x.below[end] = below;
    return E_VEXTREL_OK;
}

// Each board is shown at its first bottom connector, followed by at most one board below it, taken
// from the first end that has one.
void list_boards(vextrel_handle* system, const Description& d) {
    VEXTREL_INFO("The following EBs and CABLEs were identified:\n");
    for (const XBoard& x : d.xb) {
        const idprom& p = prom_of(d, x, 0);
        VEXTREL_INFO("  %s [%s] %s (Serial-no: %s) at <%s>\n",
                     is_cable(p.board_type) ? "CABLE" : "EB   ", p.vendor, p.name, p.serial_no,
                     slot_text(system, x.bottoms[0]));
        for (size_t end = 0; end < x.bottoms.size(); ++end) {
            if (x.below[end] < 0) continue;
            const idprom& under = prom_of(d, d.xb[static_cast<size_t>(x.below[end])], 0);
            VEXTREL_INFO("    on top of [%s] %s (Serial-no: %s)\n", under.vendor, under.name,
                         under.serial_no);
            break;
        }
    }
}

}  // namespace

int32_t link_xboards(vextrel_handle* system, Description& d) {
    VEXTREL_INFO("Linking all top/bottom connector...\n");
    for (size_t i = 0; i < d.xb.size(); ++i) {
        // The per-end `below` list is reset to -1 before linking so link_end can index it;
        // board_below reads only bottoms and tops, so the order of boards does not change the
        // result.
        d.xb[i].below.assign(d.xb[i].bottoms.size(), -1);
        for (size_t end = 0; end < d.xb[i].bottoms.size(); ++end) {
            int32_t s = link_end(system, d, i, end);
            // The first failing end stops the whole pass, and boards after it keep whatever
            // `below` lists they already had.
            if (s != E_VEXTREL_OK) return s;
        }
    }
    list_boards(system, d);
    return E_VEXTREL_OK;
}

// Needs a successful link_xboards: for a board not on level 1, below[0] then names the board it
// sits on; only the first offending board is reported.
int32_t check_pvio_stacking(vextrel_handle* system, Description& d) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  "Checking if there are no EBs having provides_PVIO==1 which are not plugged "
                  "directly onto a FM\n");
    for (const XBoard& x : d.xb) {
        const idprom& p = prom_of(d, x, 0);
        if (!is_extension_board(p.board_type) || x.direct() || !x.provides_pvio) continue;
        const XBoard& under = d.xb[static_cast<size_t>(x.below[0])];
        const idprom& u = prom_of(d, under, 0);
        VEXTREL_ERROR("The extension board [%s] %s (Serial-no: %s) connector <%s>\n", p.vendor,
                      p.name, p.serial_no, slot_text(system, x.bottoms[0]));
        VEXTREL_ERROR(
            "  which is connected on top of the extension board [%s] %s (Serial-no: %s) "
            "connector <%s>\n",
            u.vendor, u.name, u.serial_no, slot_text(system, under.bottoms[0]));
        VEXTREL_ERROR(
            "  provides it's own PVIO which is not allowed. Only extension boards which are "
            "plugged directly\n");
        VEXTREL_ERROR("  onto a FPGA module can provide PVIO.\n");
        return E_VEXTREL_VIO_INVALID_VALUE;
    }
    return E_VEXTREL_OK;
}

}  // namespace up
