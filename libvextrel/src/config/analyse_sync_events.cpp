// The list of synchronisation events sent after the bring-up: pauses, and events on signals
// that a motherboard's generator drives.
#include <cstring>

#include "config/analysis.h"
#include "core/log_macros.h"
#include "motherboard/sync_event_names.h"
#include "vextrel/config.h"
#include "vextrel/log.h"

namespace config_analysis {
namespace {

// "prefix" followed by decimal digits only, within minimum..maximum.
bool numbered(const std::string& text, const char* prefix, long minimum, long maximum) {
    const size_t n = std::strlen(prefix);
    // The cap of n + 6 allows at most six digits, so value cannot overflow. Leading zeros pass:
    // "sync_007" reads as 7. "sync_12" reads as 12 and fails the 0..7 range.
    if (text.compare(0, n, prefix) != 0 || text.size() == n || text.size() > n + 6) return false;
    long value = 0;
    for (size_t i = n; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return value >= minimum && value <= maximum;
}

// The signal an event path names must exist and be driven by its board's generator.
bool check_event_path(Run& run, const char* path, int32_t i) {
    // The path is split at its first dot, so "motherboard_1.sync_3" gives board "motherboard_1"
    // and sync "sync_3". Any further dot stays in sync, and is_setting_name refuses it.
    const char* dot = std::strchr(path, '.');
    const std::string board = dot ? std::string(path, dot) : std::string(path);
    const std::string sync = dot ? std::string(dot + 1) : std::string();
    // Both parts must be plain names before they go into a key, so a path cannot reach into other
    // sections through dots or indices.
    const bool names_ok = dot && is_setting_name(board.c_str()) && is_setting_name(sync.c_str());
    const std::string section = names_ok ? key_of("system_configuration.%s.sync_configuration.%s",
                                                  board.c_str(), sync.c_str())
                                         : std::string();
    if (!names_ok || !exists(run, section)) {
        VEXTREL_ERROR(
            "The sync event path '%s' of the sync event "
            "<system_configuration.sync_events.[%d].[0]> "
            "does not exists.\n",
            path, i);
        // record throws Stop for any status other than E_VEXTREL_OK, which ends the analysis at
        // this first failure.
        return run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    }
    // Existence is checked first. A name such as "motherboard_x" with its own section therefore
    // fails here, with the more specific message.
    if (!numbered(board, "motherboard_", 1, 999999)) {
        VEXTREL_ERROR("The motherboard part '%s' of the event path '%s' is invalid\n",
                      board.c_str(), path);
        return run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    }
    if (!numbered(sync, "sync_", 0, 7)) {
        VEXTREL_ERROR("The sync part '%s' of the event path '%s' is invalid\n", sync.c_str(), path);
        return run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    }
    const char* source = nullptr;
    // A missing or non-string source is reported by require_string itself.
    if (!require_string(run, section + ".source", &source)) return false;
    // Only a generator-driven signal may carry an event. PREV_MB, NEXT_MB or a site source fails.
    if (std::strcmp(source, "GENERATOR") == 0) return true;
    VEXTREL_ERROR(
        "The sync event path '%s' of the sync event <system_configuration.sync_events.[%d].[0]> "
        "points to a sync signal which is not driven by a generator.\n",
        path, i);
    return run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
}

void check_sleep(Run& run, int32_t i) {
    const std::string key = key_of(VEXTREL_KEY_PAIR_SECOND_FMT, VEXTREL_KEY_SYNC_EVENTS, i);
    int64_t value = 0;
    bool present = false;
    // Zero and positive sleeps pass, and only a negative value is refused. A missing or
    // non-integer value is already reported inside integer_at.
    if (!integer_at(run, key, true, &present, &value) || value >= 0) return;
    VEXTREL_ERROR(
        "The sync event value %ld of the sync event <system_configuration.sync_events.[%d].[1]> is "
        "invalid.\n",
        static_cast<long>(value), i);
    VEXTREL_ERROR("  The sleep value must be a positive number.\n");
    run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
}

void check_event_value(Run& run, int32_t i) {
    const std::string key = key_of(VEXTREL_KEY_PAIR_SECOND_FMT, VEXTREL_KEY_SYNC_EVENTS, i);
    const config_setting_t* s = setting(run, key);
    // A string value is checked against the known event names. Any other value must be an integer
    // in 1..255, so 0 and 256 are refused.
    if (s && config_setting_type(s) == CONFIG_TYPE_STRING) {
        check_enum(run, key, ctrlfpga::kSyncEventNameList.data());
        return;
    }
    int64_t value = 0;
    bool present = false;
    if (!integer_at(run, key, true, &present, &value) || (value >= 1 && value <= 255)) return;
    VEXTREL_ERROR(
        "The sync event value %d of the sync event <system_configuration.sync_events.[%d].[1]> is "
        "invalid.\n",
        static_cast<int>(value), i);
    VEXTREL_ERROR("  The sleep value must be a number within the range of 1...255.\n");
    run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
}

}  // namespace

void analyse_sync_events(Run& run) {
    announce_exists(VEXTREL_KEY_SYNC_EVENTS);
    if (!exists(run, VEXTREL_KEY_SYNC_EVENTS)) {
        VEXTREL_WARNING(
            "  The configuration file does not contain an <system_configuration.sync_events> "
            "entry.\n");
        VEXTREL_WARNING("    No sync events are defined\n");
        return;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "Checking sync_events list\n");
    int32_t i = 0;
    // string_at returns null for a missing or non-string element, so the walk stops at the first
    // entry whose first element is not a string.
    for (;; ++i) {
        const char* first =
            string_at(run, key_of(VEXTREL_KEY_PAIR_FIRST_FMT, VEXTREL_KEY_SYNC_EVENTS, i));
        if (!first) break;
        // The word "sleep" in place of a path marks a pause, whose second element is a duration
        // rather than an event.
        if (std::strcmp(first, "sleep") == 0) {
            check_sleep(run, i);
        } else {
            // The bool result is not needed because a failure throws Stop.
            check_event_path(run, first, i);
            check_event_value(run, i);
        }
    }
    // i counts the entries walked, so 0 means even the first entry had no string first element.
    if (i == 0) {
        VEXTREL_WARNING(
            "  The configuration file contains a empty <system_configuration.sync_events> list.\n");
    }
}

}  // namespace config_analysis
