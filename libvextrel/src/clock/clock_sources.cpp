// Source names of the clock and sync settings, in the order they are matched.
#include "clock/clock_sources.h"

#include <cstring>

#include "clock/clock_log.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/errors.h"

namespace clockmgmt {

namespace {

// Short names for the two user-FPGA multiplexer codes, so that the tables below stay readable.
constexpr int32_t kUser1 = VEXTREL_MUX_USER_FPGA_1, kUser3 = VEXTREL_MUX_USER_FPGA_3;

// Looked up by exact, case-sensitive name. For generator sources the third column is the reference
// ID and the fourth says whether multiply and divide must be read. "LOCAL" shares reference 0 with
// "125MHz" but needs no factors. The other sources have no reference (-1).
const SourceName kClockSources[] = {
    {"LOCAL", VEXTREL_MUX_GENERATOR, 0, false},
    {"125MHz", VEXTREL_MUX_GENERATOR, 0, true},
    {"60MHz", VEXTREL_MUX_GENERATOR, 2, true},
    {"18MHz", VEXTREL_MUX_GENERATOR, 1, true},
    {"EXT_0", VEXTREL_MUX_GENERATOR, 3, true},
    {"EXT_1", VEXTREL_MUX_GENERATOR, 4, true},
    {"EXT_2", VEXTREL_MUX_GENERATOR, 5, true},
    {"EXT_3", VEXTREL_MUX_GENERATOR, 6, true},
    {"PREV_MB", VEXTREL_MUX_PREV_MB, -1, false},
    {"NEXT_MB", VEXTREL_MUX_NEXT_MB, -1, false},
    {"TA1_SRC_CLK_1", kUser1, -1, false},
    {"TA3_SRC_CLK_1", kUser3, -1, false},
    {"TC1_SRC_CLK_0", kUser1, -1, false},
    {"TC3_SRC_CLK_0", kUser3, -1, false},
    {"TC1_SRC_CLK_1", kUser1, -1, false},
    {"TC3_SRC_CLK_1", kUser3, -1, false},
    {"TA1_SRC_CLK_2", kUser1, -1, false},
    {"TA3_SRC_CLK_2", kUser3, -1, false},
    {"TA1_SRC_CLK_3", kUser1, -1, false},
    {"TA3_SRC_CLK_3", kUser3, -1, false},
    {"TC1_SRC_CLK_2", kUser1, -1, false},
    {"TC3_SRC_CLK_2", kUser3, -1, false},
    {"TC1_SRC_CLK_3", kUser1, -1, false},
    {"TC3_SRC_CLK_3", kUser3, -1, false},
    {"DIRECT_FROM_CLOCKGEN", VEXTREL_MUX_DIRECT, -1, false},
};

// Every sync source has no generator reference and reads no factors. The generator choice is
// handled by the sync generator settings instead.
const SourceName kSyncSources[] = {
    {"GENERATOR", VEXTREL_MUX_GENERATOR, -1, false},
    {"PREV_MB", VEXTREL_MUX_PREV_MB, -1, false},
    {"NEXT_MB", VEXTREL_MUX_NEXT_MB, -1, false},
    {"TA1_SRC_SYNC_1", kUser1, -1, false},
    {"TC1_SRC_SYNC_0", kUser1, -1, false},
    {"TC1_SRC_SYNC_1", kUser1, -1, false},
    {"TA1_SRC_SYNC_2", kUser1, -1, false},
    {"TA1_SRC_SYNC_3", kUser1, -1, false},
    {"TC1_SRC_SYNC_2", kUser1, -1, false},
    {"TC1_SRC_SYNC_3", kUser1, -1, false},
    {"TA3_SRC_SYNC_1", kUser3, -1, false},
    {"TC3_SRC_SYNC_0", kUser3, -1, false},
    {"TC3_SRC_SYNC_1", kUser3, -1, false},
    {"TA3_SRC_SYNC_2", kUser3, -1, false},
    {"TA3_SRC_SYNC_3", kUser3, -1, false},
    {"TC3_SRC_SYNC_2", kUser3, -1, false},
    {"TC3_SRC_SYNC_3", kUser3, -1, false},
    {"DIRECT_FROM_CLOCKGEN", VEXTREL_MUX_DIRECT, -1, false},
};

// Linear scan with strcmp: returns the first entry whose name equals `name`, or null when none
// does. `name` must not be null, which read_source makes sure of.
template <size_t N>
const SourceName* find(const SourceName (&table)[N], const char* name) {
    for (const SourceName& s : table)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

}  // namespace

int32_t read_source(const config_t* config, const char* function, bool sync, const char* key,
                    const SourceName** out) {
    *out = nullptr;
    // A null configuration is treated like an absent setting: OK with *out null.
    const config_setting_t* setting = config ? config_lookup(config, key) : nullptr;
    if (setting == nullptr) return E_VEXTREL_OK;
    const char* name = config_setting_get_string(setting);
    // Reached when the setting exists but is not a text (libconfig gives null for other types).
    if (name == nullptr) {
        VEXTREL_CLOCK_CRITICAL_AS(function, "config file entry <%s> not found\n", key);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    *out = sync ? find(kSyncSources, name) : find(kClockSources, name);
    // A text that matches no entry, for example "local" in lower case, lands here.
    if (*out == nullptr) {
        VEXTREL_CLOCK_CRITICAL_AS(function,
                                  sync ? "invalid sync source string '%s' for <%s>???\n"
                                       : "invalid clock source string '%s' for <%s>???\n",
                                  name, key);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

// Board 0 has no previous board and board count - 1 has no next one. With count 3, NEXT_MB on
// index 2 is rejected. With count 1 both are rejected. All other codes pass.
int32_t check_neighbour(int32_t code, int32_t index, int32_t count) {
    if (code == VEXTREL_MUX_PREV_MB && index == 0) {
        VEXTREL_ERROR("Cannot select previous motherboard on MB_1\n");
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    if (code == VEXTREL_MUX_NEXT_MB && index == count - 1) {
        VEXTREL_ERROR("Cannot select next motherboard on last MB\n");
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    return E_VEXTREL_OK;
}

}  // namespace clockmgmt
