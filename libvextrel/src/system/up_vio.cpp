// I/O voltages of all connectors. Connectors joined by a stack (a board's bottom connector and
// the connector it is plugged onto), and all connectors of a cable or an interconnection board,
// carry one voltage: a value the configuration fixes for one of them holds for all of them (and
// must lie in each one's range); otherwise the group's common default when it is a supported
// voltage, else the highest supported voltage within the ranges of all of them.
#include <libconfig.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "system/up_xvio.h"
#include "vextrel/config.h"
#include "vextrel/connectors.h"
#include "vextrel/errors.h"

namespace up {
namespace {

constexpr int32_t kSupported[] = {3300, 2500, 1800, 1500, 1350, 1250, 1200, 1100};

bool is_supported(int32_t mv) {
    return std::find(std::begin(kSupported), std::end(kSupported), mv) != std::end(kSupported);
}

// Module-relative code of a v_io_<connector> key's connector, or -1.
int32_t key_connector(const char* name) {
    return std::strncmp(name, VEXTREL_MEMBER_V_IO_PREFIX, 5) == 0 ? module_connector_code(name + 5)
                                                                  : -1;
}

// Connector code on the motherboard of module-relative code `rel` of the module at `base`.
uint32_t motherboard_code(int32_t rel, uint32_t base) {
    const uint32_t lo = static_cast<uint32_t>(rel) & 0xFF;
    return static_cast<uint32_t>(rel) + (rel < 256 && lo >= 35 ? base / 2 : base);
}

int32_t add(Description& d, Connector c) {
    d.cons.push_back(std::move(c));
    return static_cast<int32_t>(d.cons.size() - 1);
}

// The v_io_<connector> keys of each configured module, in configuration order.
void module_connectors(vextrel_handle* system, Description& d) {
    for (size_t i = 0; i < d.modules.size(); ++i) {
        const vextrel_fm_module& m = d.modules[i];
        const config_setting_t* section =
            m.config_path ? config_lookup(vextrel_config(system), m.config_path) : nullptr;
        for (int k = 0; section && k < config_setting_length(section); ++k) {
            const config_setting_t* s = config_setting_get_elem(section, static_cast<unsigned>(k));
            const char* name = config_setting_name(s);
            const char* text = config_setting_get_string(s);
            const int32_t rel = name && text ? key_connector(name) : -1;
            if (rel < 0) continue;
            Connector c;
            c.board = d.module_board[i];
            c.module = static_cast<int32_t>(i);
            c.at = {m.mb, motherboard_code(rel, m.con), 0};
            c.fixed = std::max(0, millivolt_of_name(text));
            add(d, c);
        }
    }
}

// The module connector at `at`, added (without a configured value) when the file names none.
int32_t module_connector(Description& d, const Slot& at) {
    for (size_t k = 0; k < d.cons.size(); ++k)
        if (d.cons[k].module >= 0 && d.cons[k].at.mb == at.mb && d.cons[k].at.con == at.con)
            return static_cast<int32_t>(k);
    const uint32_t base = static_cast<uint32_t>(site_of_code(at.con)) * 4;
    for (size_t i = 0; i < d.modules.size(); ++i) {
        if (d.modules[i].mb != at.mb || d.modules[i].con != base) continue;
        Connector c;
        c.board = d.module_board[i];
        c.module = static_cast<int32_t>(i);
        c.at = {at.mb, at.con, 0};
        return add(d, c);
    }
    return -1;
}

// The bottom connectors of the stacked boards, each joined to the connector below it.
void board_connectors(Description& d) {
    std::vector<std::vector<int32_t>> of_board(d.xb.size());
    for (size_t k = 0; k < d.xb.size(); ++k) {
        const XBoard& x = d.xb[k];
        for (size_t end = 0; end < x.bottoms.size(); ++end) {
            Connector c;
            c.board = x.proms[end];
            c.xboard = static_cast<int32_t>(k);
            c.at = x.bottoms[end];
            c.fixed = x.fixed.empty() ? -1 : x.fixed[end];
            of_board[k].push_back(add(d, c));
        }
    }
    for (size_t k = 0; k < d.xb.size(); ++k) {
        const XBoard& x = d.xb[k];
        for (size_t end = 0; end < x.bottoms.size(); ++end) {
            const int32_t me = of_board[k][end];
            int32_t below = -1;
            if (x.below[end] < 0) {
                below = module_connector(d, x.bottoms[end]);
            } else {
                // The board below passes the connector on from its bottom connector at the same
                // place, or else from its first one.
                const XBoard& under = d.xb[static_cast<size_t>(x.below[end])];
                const auto& theirs = of_board[static_cast<size_t>(x.below[end])];
                below = theirs[0];
                for (size_t e = 0; e < under.bottoms.size(); ++e)
                    if (under.bottoms[e].con == x.bottoms[end].con) below = theirs[e];
            }
            d.cons[static_cast<size_t>(me)].below = below;
            if (below >= 0) d.cons[static_cast<size_t>(below)].above.push_back(me);
        }
    }
}

struct Groups {
    std::vector<int32_t> parent;
    explicit Groups(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int32_t root(int32_t i) {
        while (parent[static_cast<size_t>(i)] != i) i = parent[static_cast<size_t>(i)];
        return i;
    }
    void join(int32_t a, int32_t b) { parent[static_cast<size_t>(root(a))] = root(b); }
};

std::vector<std::vector<int32_t>> groups_of(const Description& d) {
    Groups g(d.cons.size());
    std::vector<int32_t> first_of_board(d.xb.size(), -1);
    for (size_t i = 0; i < d.cons.size(); ++i) {
        const Connector& c = d.cons[i];
        if (c.below >= 0) g.join(static_cast<int32_t>(i), c.below);
        if (c.xboard < 0 || !joins_its_connectors(d, c)) continue;
        int32_t& first = first_of_board[static_cast<size_t>(c.xboard)];
        if (first < 0) first = static_cast<int32_t>(i);
        g.join(static_cast<int32_t>(i), first);
    }
    std::vector<std::vector<int32_t>> out(d.cons.size());
    for (size_t i = 0; i < d.cons.size(); ++i)
        out[static_cast<size_t>(g.root(static_cast<int32_t>(i)))].push_back(
            static_cast<int32_t>(i));
    return out;
}

void list_group(vextrel_handle* system, const Description& d, const std::vector<int32_t>& group) {
    for (int32_t k : group)
        VEXTREL_ERROR("  <%s>\n", connector_text(system, d.cons[static_cast<size_t>(k)], false));
}

// The value the configuration fixes for the group (0 when none).
int32_t fixed_value(vextrel_handle* system, const Description& d, const std::vector<int32_t>& group,
                    int32_t& value) {
    value = 0;
    int32_t from = -1;
    for (int32_t k : group) {
        const Connector& c = d.cons[static_cast<size_t>(k)];
        if (c.fixed <= 0 || c.fixed == value) continue;
        if (value == 0) {
            value = c.fixed;
            from = k;
            continue;
        }
        VEXTREL_ERROR("The VIO of %dmV set for connector <%s>\n", value,
                      connector_text(system, d.cons[static_cast<size_t>(from)], false));
        VEXTREL_ERROR("  differs from the VIO of %dmV set for another connector of its group:\n",
                      c.fixed);
        list_group(system, d, group);
        return E_VEXTREL_VIO_INVALID_VALUE;
    }
    return E_VEXTREL_OK;
}

// The fixed value holds for the connectors that did not fix it themselves; it must lie in
// their ranges (a connector's own value is checked by the rule check).
int32_t apply_fixed(vextrel_handle* system, Description& d, const std::vector<int32_t>& group,
                    int32_t value) {
    for (int32_t k : group) {
        Connector& c = d.cons[static_cast<size_t>(k)];
        Range r{};
        if (c.fixed != value) {
            int32_t s = connector_range(d, c, r);
            if (s != E_VEXTREL_OK) return s;
            if (value < r.min || value > r.max) {
                VEXTREL_ERROR(
                    "The VIO of %dmV is outside the range %dmV...%dmV of the connector "
                    "<%s> in the group:\n",
                    value, r.min, r.max, connector_text(system, c, false));
                list_group(system, d, group);
                return E_VEXTREL_VIO_INVALID_VALUE;
            }
        }
        c.millivolt = value;
    }
    return E_VEXTREL_OK;
}

int32_t automatic(vextrel_handle* system, Description& d, const std::vector<int32_t>& group) {
    Range common{0, 1 << 30, 0};
    for (size_t i = 0; i < group.size(); ++i) {
        Range r{};
        int32_t s = connector_range(d, d.cons[static_cast<size_t>(group[i])], r);
        if (s != E_VEXTREL_OK) return s;
        common.min = std::max(common.min, r.min);
        common.max = std::min(common.max, r.max);
        common.def = i == 0 || common.def == r.def ? r.def : -1;
    }
    const Connector& first = d.cons[static_cast<size_t>(group[0])];
    int32_t value = is_supported(common.def) ? common.def : 0;
    if (value == 0 && common.def > 0) {
        VEXTREL_WARNING(
            "The default VIO of %dmV of connector <%s> is not a supported voltage "
            "and is ignored\n",
            common.def, connector_text(system, first, false));
    }
    for (size_t i = 0; value == 0 && i < std::size(kSupported); ++i)
        if (kSupported[i] >= common.min && kSupported[i] <= common.max) value = kSupported[i];
    if (value == 0) {
        VEXTREL_ERROR("The VIO value cannot be determined for the connector <%s>\n",
                      connector_text(system, first, false));
        return E_VEXTREL_VIO_INVALID_VALUE;
    }
    for (int32_t k : group) d.cons[static_cast<size_t>(k)].millivolt = value;
    return E_VEXTREL_OK;
}

// The modules' own connector records, as the power sequences read them: the connectors the
// configuration names (the others only joined the decision because a board sits on them).
void fill_modules(Description& d) {
    for (vextrel_fm_module& m : d.modules) m.connector_count = 0;
    for (const Connector& c : d.cons) {
        if (c.module < 0 || c.fixed < 0) continue;
        vextrel_fm_module& m = d.modules[static_cast<size_t>(c.module)];
        if (m.connector_count >= VEXTREL_FM_MAX_CONNECTORS) continue;
        int32_t pvio = 0;
        for (int32_t k : c.above) {
            const Connector& up = d.cons[static_cast<size_t>(k)];
            pvio |= d.xb[static_cast<size_t>(up.xboard)].provides_pvio;
        }
        m.connectors[m.connector_count++] = {c.at.con, c.millivolt, pvio};
    }
}

}  // namespace

bool joins_its_connectors(const Description& d, const Connector& c) {
    const idprom& p = d.proms[static_cast<size_t>(c.board)];
    switch (p.board_type) {
        case IDPROM_BOARD_EB_V1:
            return p.board_data.eb_v1.is_interconnection_board != 0;
        case IDPROM_BOARD_EB_V2:
            return p.board_data.eb_v2.is_interconnection_board != 0;
        case IDPROM_BOARD_EB_V3:
            return p.board_data.eb_v3.is_interconnection_board != 0;
        default:
            return is_cable(p.board_type);
    }
}

int32_t determine_vio(vextrel_handle* system, Description& d) {
    VEXTREL_INFO("Determining VIO voltages for all connectors...\n");
    d.cons.clear();
    module_connectors(system, d);
    board_connectors(d);
    for (const std::vector<int32_t>& group : groups_of(d)) {
        if (group.empty()) continue;
        int32_t value = 0;
        int32_t s = fixed_value(system, d, group, value);
        if (s == E_VEXTREL_OK)
            s = value > 0 ? apply_fixed(system, d, group, value) : automatic(system, d, group);
        if (s != E_VEXTREL_OK) return s;
    }
    fill_modules(d);
    return E_VEXTREL_OK;
}

}  // namespace up
