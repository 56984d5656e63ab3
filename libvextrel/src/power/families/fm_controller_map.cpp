// The module settings the Intel families hand to their FM controller.
#include "power/families/fm_controller_map.h"

#include <deque>
#include <mutex>
#include <string>

#include "power/families/fm_setting_values.h"
#include "vextrel/config.h"
#include "vextrel/fm_connectors.h"

namespace fm_power {
namespace {

// tile_io and tile<n>_io: either case of a word means the same.
constexpr uint8_t kTileCodes[] = {0, 1, 0, 1};

// Setting names are kept for the life of the process: the family tables point at them.
const char* keep(const std::string& name) {
    // A deque is used because emplace_back at its end never moves the strings already stored, so
    // pointers handed out earlier stay valid. The mutex serialises callers.
    static std::mutex mu;
    static std::deque<std::string> names;
    std::lock_guard lock(mu);
    // The linear search keeps a single stored copy per distinct name, so repeated family builds do
    // not grow the store.
    for (const std::string& n : names) {
        if (n == name) return n.c_str();
    }
    return names.emplace_back(name).c_str();
}

// Every setting made here targets kController at the given register; the other Setting fields stay
// zero.
Setting controller_setting(const char* member, const char* const* values, uint8_t reg) {
    Setting s{};
    s.member = member;
    s.values = values;
    s.device = kController;
    s.reg = reg;
    return s;
}

}  // namespace

void add_controller_settings(Family& f, int tiles, bool key_setting) {
    const vextrel_fm_voltage_connector* rows = vextrel_fm_voltage_connector_rows();
    // Walks the connector rows until one has a null name, and keeps only rows whose family bits
    // overlap f.bits. The row index offsets both registers, so row 3 uses kCtrlVref + 3 and
    // kCtrlOct + 3.
    for (int i = 0; rows[i].name; ++i) {
        if (!(rows[i].families & f.bits)) continue;
        const auto row = static_cast<uint8_t>(i);
        const std::string name = rows[i].name;
        f.settings.push_back(controller_setting(keep(VEXTREL_MEMBER_VREF_SOURCE_PREFIX + name),
                                                kVrefSources, kCtrlVref + row));
        f.settings.push_back(controller_setting(keep(VEXTREL_MEMBER_OCT_RESISTOR_PREFIX + name),
                                                kOctResistors, kCtrlOct + row));
    }
    if (key_setting) {
        Setting decryption =
            controller_setting(VEXTREL_MEMBER_CONTROLLER, nullptr, kCtrlDecryption);
        // The decryption setting has no value list and is marked by presence alone.
        decryption.presence = true;
        f.settings.push_back(decryption);
    }
    // With tiles 0 there is one "tile_io" at kCtrlTileIo. With tiles 2 the loop below adds
    // "tile1_io" at kCtrlTileIo + 1 and "tile2_io" at kCtrlTileIo + 2, and no plain "tile_io".
    if (tiles == 0) {
        Setting tile = controller_setting(VEXTREL_MEMBER_TILE_IO, kTileIo, kCtrlTileIo);
        tile.codes = kTileCodes;
        f.settings.push_back(tile);
    }
    for (int n = 1; n <= tiles; ++n) {
        Setting tile = controller_setting(keep("tile" + std::to_string(n) + "_io"), kTileIo,
                                          static_cast<uint8_t>(kCtrlTileIo + n));
        tile.codes = kTileCodes;
        f.settings.push_back(tile);
    }
}

}  // namespace fm_power
