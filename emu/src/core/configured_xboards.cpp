// Extension boards and cables of "system_configuration.x_board_list": each one's PROM placed
// where its positions say, with the vendor, name, size and top connectors the file gives, so the
// host's linking of the configuration with the boards found sees the configured boards.
#include "core/configured_xboards.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

#include "emu/fpga_module.h"
#include "emu/xboard.h"
#include "vextrel/idprom.h"

namespace vemu {
namespace {

constexpr const char* kList = "system_configuration.x_board_list";
constexpr const char* kMotherboard = "motherboard_";
// Bounds how deep place may recurse through boards standing on boards before it reports a circle.
constexpr int kMaxStack = 6;

// placed memoizes each entry's specs by name, so a board that several others stand on is read and
// located only once.
struct Reader {
    const std::string& path;
    const config_t* cfg;
    std::map<std::string, std::vector<XBoardSpec>> placed;  // by entry name

    // Every error names the file and the entry, as "<path>: system_configuration.<name>: <why>".
    [[noreturn]] void fail(const std::string& name, const std::string& why) const {
        throw std::runtime_error(path + ": system_configuration." + name + ": " + why);
    }
    const config_setting_t* section(const std::string& name) const {
        const config_setting_t* s = config_lookup(cfg, ("system_configuration." + name).c_str());
        if (!s || !config_setting_is_group(s)) fail(name, "no such section");
        return s;
    }
    std::string text(const std::string& name, const char* member) const {
        const char* value = nullptr;
        if (!config_setting_lookup_string(section(name), member, &value))
            fail(name, std::string("needs the text ") + member);
        return value;
    }
    // A missing member yields an empty list, not an error. An element that is not text fails.
    std::vector<std::string> texts(const std::string& name, const char* member) const {
        std::vector<std::string> out;
        const config_setting_t* list = config_setting_get_member(section(name), member);
        for (int i = 0; list && i < config_setting_length(list); ++i) {
            const char* t = config_setting_get_string_elem(list, i);
            if (!t) fail(name, std::string(member) + " holds texts");
            out.push_back(t);
        }
        return out;
    }
};

std::string lower(std::string s) {
    // The unsigned char cast keeps tolower defined for bytes above 0x7F.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const std::vector<XBoardSpec>& place(Reader& r, const std::string& name, int depth);

// Where the connector of `position` is: site, connector, level (and motherboard) of `at`.
void locate(Reader& r, const std::string& name, const std::string& position, int depth,
            XBoardSpec& at) {
    // A position is BOARD.SITE.CONNECTOR, with everything after the second dot taken as the
    // connector. "motherboard_2.TA1.TA1" gives motherboard 1, site "ta1" and connector "ta1". Any
    // '*' is rejected.
    const size_t dot1 = position.find('.'), dot2 = position.find('.', dot1 + 1);
    if (dot1 == std::string::npos || dot2 == std::string::npos ||
        position.find('*') != std::string::npos)
        r.fail(name, "position '" + position + "' cannot be emulated");
    const std::string board = position.substr(0, dot1);
    const std::string site = lower(position.substr(dot1 + 1, dot2 - dot1 - 1));
    at.connector = lower(position.substr(dot2 + 1));
    if (board.rfind(kMotherboard, 0) == 0) {
        // A number atoi cannot read gives 0, so motherboard -1, which add_configured_xboards
        // rejects afterwards.
        at.motherboard = std::atoi(board.c_str() + std::string(kMotherboard).size()) - 1;
        at.site = fm_site_index(site);
        at.level = 1;
        if (at.site < 0) r.fail(name, "position '" + position + "' names no FPGA site");
        return;
    }
    // For a board stacked on another, the SITE text is not used. Motherboard and site come from
    // the board below (for a cable, its first end), one level higher.
    const XBoardSpec& below = place(r, board, depth + 1).front();
    at.motherboard = below.motherboard;
    at.site = below.site;
    at.level = below.level + 1;
}

const std::vector<XBoardSpec>& place(Reader& r, const std::string& name, int depth) {
    // Only finished entries are stored. A circle such as A on B on A therefore keeps recursing,
    // depth growing each step, until it exceeds kMaxStack and fails.
    if (auto found = r.placed.find(name); found != r.placed.end()) return found->second;
    if (depth > kMaxStack) r.fail(name, "boards stacked in a circle");
    const std::string type = r.text(name, "type");
    const std::vector<std::string> positions = r.texts(name, "positions");
    if (positions.empty()) r.fail(name, "needs positions");
    XBoardSpec b;
    b.vendor = r.text(name, "vendor");
    b.name = r.text(name, "name");
    b.size = r.text(name, "size");
    b.serial = "XB-" + std::to_string(r.placed.size() + 1);
    b.top_connectors = r.texts(name, "top_connectors");
    std::vector<XBoardSpec> boards;
    // A BOARD takes only its first position; further positions are ignored.
    if (type == "BOARD") {
        b.board_type = IDPROM_BOARD_EB_V3;
        locate(r, name, positions[0], depth, b);
        boards.push_back(b);
    } else if (type == "CABLE" || type == "VERTICAL") {
        b.board_type = type == "CABLE" ? IDPROM_BOARD_CABLE : IDPROM_BOARD_VERT;
        b.cable_ends = static_cast<uint8_t>(positions.size());
        // Each cable end gets its own index and is located separately, so ends may sit on
        // different sites or motherboards.
        for (size_t end = 0; end < positions.size(); ++end) {
            b.cable_end = static_cast<uint8_t>(end);
            locate(r, name, positions[end], depth, b);
            boards.push_back(b);
        }
    } else {
        r.fail(name, "type '" + type + "' is none of BOARD, CABLE, VERTICAL");
    }
    // std::map keeps element references valid across later insertions, so the returned reference
    // stays usable during deeper recursion.
    return r.placed[name] = boards;
}

}  // namespace

void add_configured_xboards(const std::string& path, const config_t* cfg, SystemOptions& o) {
    const config_setting_t* list = config_lookup(cfg, kList);
    if (!list) return;
    o.x_boards.clear();  // the configuration's boards in place of a description's
    Reader r{path, cfg, {}};
    std::vector<std::string> order;
    // A name listed twice is placed once but appended twice. An entry named only as another's base
    // is read and located but not added.
    for (int i = 0; i < config_setting_length(list); ++i) {
        const char* name = config_setting_get_string_elem(list, i);
        if (!name) throw std::runtime_error(path + ": " + kList + " holds names");
        order.push_back(name);
        place(r, name, 0);
    }
    // The motherboard check runs only after every entry is placed, against o.motherboards, so a
    // board beyond the configured chain fails here.
    for (const std::string& name : order) {
        for (const XBoardSpec& b : r.placed.at(name)) {
            if (b.motherboard < 0 || b.motherboard >= o.motherboards)
                r.fail(name, "sits on a motherboard that is not configured");
            o.x_boards.push_back(b);
        }
    }
}

}  // namespace vemu
