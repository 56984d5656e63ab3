// Sync multiplexers and sync generators of one motherboard, as the configuration file asks.
#include <cstring>

#include "clock/clock_log.h"
#include "clock/clock_setup_internal.h"
#include "clock/clock_sources.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"

namespace clockmgmt {

namespace {

// One past the highest external strobe number, 3. read_strobe leaves it in place when the setting
// is absent, and setup_generator passes it on as the strobe value.
constexpr int32_t kNoStrobe = 4;

// strobe<N>_source: "EXT_0".."EXT_3", absent for none.
int32_t read_strobe(const SetupRun& run, const char* pattern, int32_t index, int sync,
                    int32_t* strobe) {
    char key[200];
    // The file counts boards from 1, so the key takes index + 1, while syncs keep their 0-based
    // number.
    vextrel_config_key(key, sizeof key, pattern, index + 1, sync);
    *strobe = kNoStrobe;
    const config_setting_t* setting = config_lookup(vextrel_config(run.h), key);
    // An absent strobe setting is not an error: the strobe stays kNoStrobe.
    if (setting == nullptr) return E_VEXTREL_OK;
    const char* name = config_setting_get_string(setting);
    // Only five-character names "EXT_" plus one digit 0..3 pass. "EXT_2" gives 2, while "EXT_4",
    // "EXT_10" and "ext_1" fail. A setting that is not text gives a null name and also fails.
    if (name && std::strlen(name) == 5 && std::strncmp(name, "EXT_", 4) == 0 && name[4] >= '0' &&
        name[4] <= '3') {
        *strobe = name[4] - '0';
        return E_VEXTREL_OK;
    }
    // A non-text setting has no name, so an empty text is printed in its place.
    VEXTREL_CLOCK_CRITICAL_AS(run.function, "invalid sync strobe source string '%s' for <%s>???\n",
                              name ? name : "", key);
    return E_VEXTREL_INTERNAL_ERROR;
}

// Both strobes and the pause are read before the cac check, so an evaluating run still rejects bad
// strobe strings without touching hardware.
int32_t setup_generator(const SetupRun& run, int32_t index, int sync) {
    int32_t strobe1 = kNoStrobe, strobe2 = kNoStrobe, pause = 0;
    int32_t s = read_strobe(run, VEXTREL_KEY_SYNC_STROBE1_FMT, index, sync, &strobe1);
    // The second strobe is read only when the first one was valid, so the first failure is what
    // gets returned.
    if (s == E_VEXTREL_OK)
        s = read_strobe(run, VEXTREL_KEY_SYNC_STROBE2_FMT, index, sync, &strobe2);
    if (s != E_VEXTREL_OK) return s;
    char key[200];
    vextrel_config_key(key, sizeof key, VEXTREL_KEY_SYNC_EVENT_PAUSE_FMT, index + 1, sync);
    // pause starts at 0 for the case where this lookup does not set it, and the lookup's own
    // status is not checked.
    vextrel_config_int(vextrel_config(run.h), key, &pause);
    if (run.cac) return E_VEXTREL_OK;
    VEXTREL_DEBUG_AS(VEXTREL_DEBUG_SYSTEM, run.function,
                     "  vextrel_acm_setup_syncgen() on sync_%d with strobe1=%d strobe2=%d and "
                     "event_pause=%ld\n",
                     sync, strobe1, strobe2, static_cast<long>(pause));
    // The pause is cut to 16 bits: 70000 becomes 4464.
    s = vextrel_acm_setup_syncgen(run.h, index, sync, strobe1, strobe2,
                                  static_cast<uint16_t>(pause));
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to setup the sync generator for sync_%d on motherboard_%d: %s\n",
                      sync, index + 1, vextrel_error_name(s));
    return s;
}

// Reads the sync's source, rejects a neighbour the board lacks, then sets the multiplexer. When
// the source is the generator, it also sets up the generator.
int32_t setup_sync(const SetupRun& run, int32_t index, int sync) {
    VEXTREL_INFO("    processing sync_%d\n", sync);
    char key[200];
    vextrel_config_key(key, sizeof key, VEXTREL_KEY_SYNC_SOURCE_FMT, index + 1, sync);
    const SourceName* src = nullptr;
    // true selects the sync table. An absent setting leaves src null.
    int32_t s = read_source(vextrel_config(run.h), run.function, true, key, &src);
    if (s == E_VEXTREL_OK && src) s = check_neighbour(src->code, index, run.h->mb_count);
    // An absent source returns OK and leaves this sync untouched.
    if (s != E_VEXTREL_OK || src == nullptr) return s;
    VEXTREL_DEBUG_AS(VEXTREL_DEBUG_SYSTEM, run.function,
                     "  vextrel_acm_setup_syncmux(): mb=%d, clk_%d, source=%d\n", index, sync,
                     src->code);
    // In cac mode only the hardware write is skipped, and the generator settings below are still
    // checked.
    if (run.cac) {
        VEXTREL_INFO(
            "      multiplexer set skipped because 'vextrel_up' is running with step == "
            "cac\n");
    } else {
        if ((s = vextrel_acm_setup_syncmux(run.h, index, sync, src->code)) != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to setup sync multiplexer on motherboard_%d for sync_%d: %s\n",
                          index + 1, sync, vextrel_error_name(s));
            return s;
        }
        VEXTREL_INFO("      multiplexer for sync_%d set to '%s'\n", sync, src->name);
    }
    // Only the generator source has generator settings to read or program.
    if (src->code != VEXTREL_MUX_GENERATOR) return E_VEXTREL_OK;
    return setup_generator(run, index, sync);
}

}  // namespace

// Handles syncs 0..7 in order, and the first failure stops the rest of the board.
int32_t setup_board_syncs(const SetupRun& run, int32_t index) {
    VEXTREL_INFO("  set sync multiplexer on motherboard_%d\n", index + 1);
    for (int sync = 0; sync < 8; ++sync)
        if (int32_t s = setup_sync(run, index, sync); s != E_VEXTREL_OK) return s;
    return E_VEXTREL_OK;
}

}  // namespace clockmgmt
