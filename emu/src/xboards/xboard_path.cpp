// Where the management controller finds the PROM of a stacked board: the site, the connector
// index on the module (or the connector's path byte for V1 and V2 connectors), one byte 1 for
// every further stacking level, then the PROM's address.
#include <stdexcept>
#include <utility>

#include "emu/xboard.h"

namespace vemu {
namespace {

constexpr uint8_t kPromAddress = 0x50;
constexpr uint8_t kOneLevelMore = 1;

// Connector index 0..7 of a module connector name ("ta1" .. "bb2"), or -1.
int connector_index(const std::string& name) {
    static const char* const kNames[] = {"ta1", "ta2", "tb1", "tb2", "ba1", "ba2", "bb1", "bb2"};
    for (int k = 0; k < 8; ++k)
        if (name == kNames[k]) return k;
    return -1;
}

// Path byte after connector index 0 of V1 ("ta1v1" 2, "ta2v1" 3), the module's stacking
// connectors of the connector kind table ("ta0" 14, "tab0" 15, "tb0" 16, "ba0" 26, "bab0" 27,
// "bb0" 28) and V2 ("ta1v2" 32 .. "th1v2" 39) connectors, or -1.
int connector_path_byte(const std::string& name) {
    static const std::pair<const char*, int> kBytes[] = {{"ta1v1", 2}, {"ta2v1", 3}, {"ta0", 14},
                                                         {"tab0", 15}, {"tb0", 16},  {"ba0", 26},
                                                         {"bab0", 27}, {"bb0", 28}};
    for (const auto& [kind, byte] : kBytes)
        if (name == kind) return byte;
    if (name.size() == 5 && name[0] == 't' && name[1] >= 'a' && name[1] <= 'h' &&
        name.compare(2, 3, "1v2") == 0)
        return 32 + (name[1] - 'a');
    return -1;
}

}  // namespace

I2cPath xboard_prom_path(const XBoardSpec& xb) {
    if (xb.site < 0 || xb.site > 3 || xb.level < 1 || xb.level > 6)
        throw std::invalid_argument("a stacked board needs a site 0..3 and a level 1..6");
    I2cPath path{static_cast<uint8_t>(xb.site)};
    const int k = connector_index(xb.connector);
    const int byte = connector_path_byte(xb.connector);
    if (k > 0) {
        path.push_back(static_cast<uint8_t>(k));
    } else if (k == 0) {
        path.insert(path.end(), {0, kOneLevelMore});
    } else if (byte > 0) {
        path.insert(path.end(), {0, static_cast<uint8_t>(byte)});
    } else {
        throw std::invalid_argument("no board can be stacked on connector '" + xb.connector + "'");
    }
    path.insert(path.end(), static_cast<size_t>(xb.level - 1), kOneLevelMore);
    path.push_back(kPromAddress);
    return path;
}

}  // namespace vemu
