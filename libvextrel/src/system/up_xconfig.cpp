// The extension boards and cables of "system_configuration.x_board_list" against the boards
// found: each configured board must sit where its positions say, be of the configured kind,
// vendor, name and size, and have the configured top connectors; its v_io keys fix the voltages
// of its connectors.
#include <libconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "system/up_xvio.h"
#include "vextrel/config.h"
#include "vextrel/connectors.h"
#include "vextrel/errors.h"

namespace up {
namespace {

constexpr int32_t kMismatch = E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG;
// Limit on how deep one board's position may rest on another board's top connector. Deeper or
// circular chains make find_board return -1.
constexpr int kMaxStack = 8;
// A site's index in this table is its site number, and it scales the per-site step in resolve.
constexpr const char* kSites[] = {"TA1", "TC1", "TA3", "TC3"};
constexpr const char* kMotherboard = "motherboard_";

// Carries the handle, description and configuration through the recursive lookups. `key` gives
// "system_configuration.<name>" or "system_configuration.<name>.<member>", and `text` gives
// nullptr when the string lookup fails.
struct Run {
    vextrel_handle* system;
    Description& d;
    const config_t* cfg;
    std::string key(const std::string& name, const char* member = nullptr) const {
        return "system_configuration." + name + (member ? std::string(".") + member : "");
    }
    const char* text(const std::string& name, const char* member) const {
        const char* out = nullptr;
        return vextrel_config_string(cfg, key(name, member).c_str(), &out) ? out : nullptr;
    }
};

// Declared ahead because resolve and find_board call each other.
int32_t find_board(Run& run, const std::string& name, int depth);

// True when connector `i` of the board (any end of a cable: the file may list a cable's ends in
// either order) sits at `slot`.
bool sits_at(const Description& d, const XBoard& x, const Slot& slot, size_t i) {
    // A board's connector `i` must match the slot exactly, including its level. For a cable, any
    // end counts and `i` is not used.
    if (!is_cable(d.proms[static_cast<size_t>(x.proms[0])].board_type))
        return i < x.bottoms.size() && x.bottoms[i] == slot;
    return std::find(x.bottoms.begin(), x.bottoms.end(), slot) != x.bottoms.end();
}

// Where a configured position is: "motherboard_N.SITE.CONNECTOR[*Xn]" on a module, or
// "BOARD.SITE.CONNECTOR" on a top connector of another configured board.
bool resolve(Run& run, const char* position, int depth, Slot& out) {
    std::string text = position;
    uint32_t mark = 0;
    // A "*X<n>" suffix adds n << 8 to the code; for example, "*X2" adds 512.
    if (const size_t star = text.find("*X"); star != std::string::npos) {
        mark = static_cast<uint32_t>(std::atoi(text.c_str() + star + 2)) << 8;
        text.resize(star);
    }
    // The text needs at least two dots, and everything after the second dot is the connector name.
    const size_t dot1 = text.find('.'), dot2 = text.find('.', dot1 + 1);
    if (dot1 == std::string::npos || dot2 == std::string::npos) return false;
    const std::string board = text.substr(0, dot1), site = text.substr(dot1 + 1, dot2 - dot1 - 1),
                      connector = text.substr(dot2 + 1);
    if (board.rfind(kMotherboard, 0) == 0) {
        const auto* s = std::find_if(std::begin(kSites), std::end(kSites),
                                     [&](const char* n) { return site == n; });
        const int32_t code = module_connector_code(connector);
        if (s == std::end(kSites) || code < 0) return false;
        const int32_t index = static_cast<int32_t>(s - std::begin(kSites));
        const uint32_t lo = static_cast<uint32_t>(code) & 0xFF;
        // Connector codes whose low byte lies in 35..42 advance 2 per site, all others 4. For
        // "motherboard_1.TA3.<c>", site index 2 gives code + 8 (or + 4), on motherboard 0, at
        // level 1.
        const uint32_t step = (lo >= 35 && lo <= 42) ? 2 : 4;
        out = {std::atoi(board.c_str() + std::strlen(kMotherboard)) - 1,
               static_cast<uint32_t>(code) + step * static_cast<uint32_t>(index) + mark, 1};
        return true;
    }
    // The connector is a top connector of another configured board. It is found recursively, moved
    // by that board's site shift, and placed one level above that board's first bottom connector.
    const int32_t below = find_board(run, board, depth + 1);
    const int32_t code = con_code_from_name(connector.c_str());
    if (below < 0 || code < 0) return false;
    const XBoard& x = run.d.xb[static_cast<size_t>(below)];
    out = {x.bottoms[0].mb, shift_sites(static_cast<uint32_t>(code), x.site_shift) + mark,
           x.bottoms[0].level + 1};
    return true;
}

// The strings of a list member. Non-string elements are skipped, and a missing list gives an empty
// vector.
std::vector<const char*> list_of(const Run& run, const std::string& name, const char* member) {
    std::vector<const char*> out;
    const config_setting_t* list = config_lookup(run.cfg, run.key(name, member).c_str());
    for (int i = 0; list && i < config_setting_length(list); ++i)
        if (const char* t = config_setting_get_string_elem(list, i)) out.push_back(t);
    return out;
}

// The real board the configured board `name` is, by the position of its first connector.
int32_t find_board(Run& run, const std::string& name, int depth) {
    const std::vector<const char*> positions = list_of(run, name, "positions");
    Slot first;
    if (depth > kMaxStack || positions.empty() || !resolve(run, positions[0], depth, first))
        return -1;
    for (size_t k = 0; k < run.d.xb.size(); ++k)
        if (sits_at(run.d, run.d.xb[k], first, 0)) return static_cast<int32_t>(k);
    return -1;
}

// Logs the configured and the real value, and returns kMismatch for the caller to pass on.
int32_t mismatch(const std::string& name, const char* what, const char* configured,
                 const char* real) {
    VEXTREL_ERROR("The %s <%s> of <system_configuration.%s> does not match the real board (%s)\n",
                  what, configured, name.c_str(), real);
    return kMismatch;
}

// "BOARD" means an extension board and "VERTICAL" means IDPROM_BOARD_VERT. Any other text,
// including an unknown one, means a cable other than a vertical one.
bool kind_matches(const char* type, uint8_t board_type) {
    if (std::strcmp(type, "BOARD") == 0) return is_extension_board(board_type);
    if (std::strcmp(type, "VERTICAL") == 0) return board_type == IDPROM_BOARD_VERT;
    return is_cable(board_type) && board_type != IDPROM_BOARD_VERT;
}

// The file must list exactly as many positions as the board has bottom connectors, and position
// `i` must resolve to connector `i` (or to any end of a cable).
int32_t check_positions(Run& run, const std::string& name, const XBoard& x) {
    const std::vector<const char*> positions = list_of(run, name, "positions");
    if (positions.size() != x.bottoms.size()) {
        const std::string real = std::to_string(x.bottoms.size()) + " connectors";
        return mismatch(name, "number of positions", std::to_string(positions.size()).c_str(),
                        real.c_str());
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        Slot s;
        if (!resolve(run, positions[i], 0, s) || !sits_at(run.d, x, s, i))
            return mismatch(name, "position", positions[i], slot_text(run.system, x.bottoms[i]));
    }
    return E_VEXTREL_OK;
}

int32_t check_tops(Run& run, const std::string& name, const XBoard& x) {
    const std::vector<const char*> tops = list_of(run, name, "top_connectors");
    for (const char* top : tops) {
        // A top name with no code becomes ~0u and is then searched like any other code.
        const int32_t code = size_connector_code(top);
        const uint32_t con =
            code < 0 ? ~0u : shift_sites(static_cast<uint32_t>(code), x.site_shift);
        if (std::find(x.tops.begin(), x.tops.end(), con) == x.tops.end())
            return mismatch(name, "top connector", top, "not on the board");
    }
    // Every listed top must exist, and the counts must agree. For example, a board with two tops
    // whose entry lists only one passes the search but fails here.
    if (tops.size() == x.tops.size()) return E_VEXTREL_OK;
    return mismatch(name, "number of top connectors", std::to_string(tops.size()).c_str(),
                    std::to_string(x.tops.size()).c_str());
}

// The voltages the configuration fixes: "v_io" for every end of a cable, "v_io_b<connector>"
// for each connector of a board.
void take_vio(Run& run, const std::string& name, const char* type, XBoard& x) {
    const idprom& p = run.d.proms[static_cast<size_t>(x.proms[0])];
    x.fixed.assign(x.bottoms.size(), -1);
    const bool board = std::strcmp(type, "BOARD") == 0;
    const vextrel_board_size* row = board_size_table;
    while (board && row->name && std::strcmp(row->name, p.size) != 0) ++row;
    for (size_t i = 0; i < x.bottoms.size(); ++i) {
        const std::string member =
            board
                ? std::string("v_io_b") +
                      (row->name && static_cast<int32_t>(i) < row->count ? row->connectors[i] : "")
                : "v_io";
        const char* value = run.text(name, member.c_str());
        x.fixed[i] = value ? millivolt_of_name(value) : -1;
    }
}

// Setting `config` marks the board as taken, so link_one rejects a second configured entry that
// resolves to the same board. One record is added per PROM, in the board's end order.
void register_instance(Run& run, const std::string& name, XBoard& x) {
    x.config = name;
    std::vector<vextrel_xboard>& boards = run.d.xboard_records.emplace_back();
    for (int32_t prom : x.proms) {
        idprom* p = &run.d.proms[static_cast<size_t>(prom)];
        boards.push_back({p, p});
    }
    run.d.xboards.push_back({run.d.keep(name), boards.data(), static_cast<int32_t>(boards.size())});
}

// The checks run in a fixed order: presence and uniqueness, then type, vendor, name, size,
// positions and top connectors. Voltages and the record are stored only after all of them pass.
int32_t link_one(Run& run, const std::string& name) {
    const int32_t k = find_board(run, name, 0);
    const std::vector<const char*> positions = list_of(run, name, "positions");
    if (k < 0 || !run.d.xb[static_cast<size_t>(k)].config.empty()) {
        VEXTREL_ERROR("The real system does not have the board <system_configuration.%s> at <%s>\n",
                      name.c_str(), positions.empty() ? "" : positions[0]);
        return kMismatch;
    }
    XBoard& x = run.d.xb[static_cast<size_t>(k)];
    const idprom& p = run.d.proms[static_cast<size_t>(x.proms[0])];
    const char* type = run.text(name, "type");
    const char* vendor = run.text(name, "vendor");
    const char* board = run.text(name, "name");
    const char* size = run.text(name, "size");
    if (!type || !kind_matches(type, p.board_type))
        return mismatch(name, "type", type ? type : "", p.name);
    if (!vendor || std::strcmp(vendor, p.vendor) != 0)
        return mismatch(name, "vendor", vendor ? vendor : "", p.vendor);
    if (!board || std::strcmp(board, p.name) != 0)
        return mismatch(name, "name", board ? board : "", p.name);
    if (!size || std::strcmp(size, p.size) != 0)
        return mismatch(name, "size", size ? size : "", p.size);
    int32_t s = check_positions(run, name, x);
    if (s == E_VEXTREL_OK) s = check_tops(run, name, x);
    if (s != E_VEXTREL_OK) return s;
    take_vio(run, name, type, x);
    register_instance(run, name, x);
    return E_VEXTREL_OK;
}

}  // namespace

// Checks the listed boards in list order; a missing list passes and non-string elements are
// skipped. The first failure stops the loop, and boards already linked keep their voltages and
// records.
int32_t link_and_check_configfile_xboard(vextrel_handle* system, Description& d) {
    Run run{system, d, vextrel_config(system)};
    const config_setting_t* list = config_lookup(run.cfg, VEXTREL_KEY_X_BOARD_LIST);
    for (int i = 0; list && i < config_setting_length(list); ++i) {
        const char* name = config_setting_get_string_elem(list, i);
        if (!name) continue;
        int32_t s = link_one(run, name);
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

}  // namespace up
