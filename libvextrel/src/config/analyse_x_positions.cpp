// Where an extension board or cable sits: each position names a board and a connector, and the
// number of positions must match the connectors the board has at its bottom.
#include <cctype>
#include <cstring>
#include <string>

#include "config/analysis.h"
#include "config/x_board_sizes.h"
#include "core/log_macros.h"
#include "vextrel/config.h"
#include "vextrel/log.h"

namespace config_analysis {
namespace {

// A position split into the board it sits on and the connector of that board.
struct Position {
    // The text before the first dot. parse_position accepts it only as a plain setting name.
    std::string board;
    std::string connector;  // e.g. "TB1", "TA2V1" (without an X mark)
};

// The nul test matters: strchr finds the terminator for '\0', so without it a string's end would
// count as a member of the set.
bool one_of(char c, const char* set) {
    return c && std::strchr(set, c);
}

// board_name.T{A,C}{1,3}.{T,B}{A,B}{0,1,2}[V{1,2}][*X{1,2,3}]
bool parse_position(const char* text, Position* out) {
    // For "motherboard_1.TA1.TB1" the board is "motherboard_1" and the connector is "TB1". For
    // "b.TC3.BA2V1*X2" the connector is "BA2V1", and the X mark is checked but dropped.
    const char* dot = std::strchr(text, '.');
    if (!dot) return false;
    out->board.assign(text, dot);
    if (!is_setting_name(out->board.c_str())) return false;
    const char* p = dot + 1;
    // Short-circuit order reads each character only after the previous one matched, and one_of
    // rejects the terminator, so no read passes the end. The site part is checked but not kept.
    if (p[0] != 'T' || !one_of(p[1], "AC") || !one_of(p[2], "13") || p[3] != '.') return false;
    p += 4;
    if (!one_of(p[0], "TB") || !one_of(p[1], "AB") || !one_of(p[2], "012")) return false;
    const char* end = p + 3;
    if (end[0] == 'V' && one_of(end[1], "12")) end += 2;
    out->connector.assign(p, end);
    // A trailing X mark is optional, but nothing else may follow it.
    if (end[0] == '*' && end[1] == 'X' && one_of(end[2], "123")) end += 3;
    return *end == '\0';
}

// Only "motherboard_" followed by one or more digits counts. A board sitting on a motherboard
// needs no top-connector check.
bool on_motherboard(const std::string& board) {
    const char* prefix = "motherboard_";
    if (board.compare(0, std::strlen(prefix), prefix) != 0) return false;
    const std::string digits = board.substr(std::strlen(prefix));
    if (digits.empty()) return false;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The top connector of the board below that the position names: "TB1" is its "b1".
std::string top_connector_name(const std::string& connector) {
    // The first character is dropped and the rest lowercased, so "TB1" becomes "b1" and "BA2V1"
    // becomes "a2v1".
    std::string name;
    for (size_t i = 1; i < connector.size(); ++i) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(connector[i])));
    }
    return name;
}

bool lists_top_connector(const Run& run, const std::string& board, const std::string& name) {
    const config_setting_t* list = setting(
        run, key_of(VEXTREL_KEY_X_BOARD_FMT "." VEXTREL_MEMBER_TOP_CONNECTORS, board.c_str()));
    // A board with no top_connectors list has a count of 0, so nothing can be plugged onto it.
    const int count = list ? config_setting_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        const char* c = config_setting_get_string_elem(list, i);
        if (c && name == c) return true;
    }
    return false;
}

void check_position(Run& run, const char* name, const std::string& key, const char* text) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "Checking if position is valid <%s>\n", text);
    Position position;
    if (!parse_position(text, &position)) {
        VEXTREL_ERROR(
            "%s is no valid entry for <%s>. Has to look like: "
            "board_name.T{A,C}{1,3}.{T,B}{A,B}{0,1,2}[V{1,2}][*X{1,2,3}], e.g. "
            "motherboard_1.TA1.TB1.\n",
            text, key.c_str());
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
        return;
    }
    // The board below must have a section under the extension-board key format. This is checked
    // before the motherboard test, so it applies to motherboards too.
    const std::string below = key_of(VEXTREL_KEY_X_BOARD_FMT, position.board.c_str());
    if (!exists(run, below)) {
        VEXTREL_ERROR("<%s> is no valid position for <system_configuration.%s>!\n", text, name);
        VEXTREL_ERROR("  <%s> does not exists\n", below.c_str());
        run.record(E_VEXTREL_CONFIG_MISSING_ENTRY);
        return;
    }
    if (on_motherboard(position.board)) return;
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "... plugged onto a extension board %s\n",
                  position.board.c_str());
    const std::string top = top_connector_name(position.connector);
    if (lists_top_connector(run, position.board, top)) return;
    VEXTREL_ERROR(
        "Top connector %s does not exists on board <system_configuration.%s> to plug "
        "<system_configuration.%s> on it!\n",
        top.c_str(), position.board.c_str(), name);
    run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
}

}  // namespace

void analyse_x_positions(Run& run, const char* name, const char* type, const char* size) {
    const std::string key = key_of(VEXTREL_KEY_X_BOARD_FMT "." VEXTREL_MEMBER_POSITIONS, name);
    announce_exists(key);
    const config_setting_t* list = setting(run, key);
    // positions is required, unlike top_connectors.
    if (!list) {
        report_missing(run, key);
        return;
    }
    const int count = config_setting_length(list);
    if (count == 0) {
        VEXTREL_ERROR("At least one entry in <system_configuration.%s.positions> is required\n",
                      name);
        run.record(E_VEXTREL_CONFIG_MISSING_ENTRY);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::string element = key_of("%s.[%d]", key.c_str(), i);
        const char* text = nullptr;
        // Each element is parsed on its own. A non-string element is reported by require_string.
        if (require_string(run, element, &text)) check_position(run, name, key, text);
    }
    // The count is compared only when both type and size passed their own checks.
    if (!type || !size) return;
    const vextrel_board_size* row = board_size(size);
    // A BOARD needs one position per connector its size lists. CABLE and VERTICAL need exactly 2.
    // size came from a table row, so board_size finds it again.
    const int expected = std::strcmp(type, "BOARD") == 0 ? row->count : 2;
    if (count == expected) return;
    VEXTREL_ERROR(
        "Number of positions in list [%d] don't matches number of positions calculated by size "
        "[%s -> %d]. <system_configuration.%s>\n",
        count, size, expected, name);
    run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
}

}  // namespace config_analysis
