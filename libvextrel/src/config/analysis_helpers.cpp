// Key texts and the recorded single-key checks of the configuration analysis.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "config/analysis.h"
#include "core/log_macros.h"
#include "vextrel/config_analysis.h"
#include "vextrel/log.h"

namespace config_analysis {

std::string key_of(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    char* text = nullptr;
    // vextrel_vformat allocates the text and returns its length, which the copy below uses.
    const int n = vextrel_vformat(&text, pattern, args);
    va_end(args);
    // Any negative result is treated as running out of memory.
    if (n < 0) throw std::bad_alloc();
    std::string key(text, static_cast<size_t>(n));
    std::free(text);
    return key;
}

const config_setting_t* setting(const Run& run, const std::string& key) {
    // Without a config, every key counts as missing.
    return run.config ? config_lookup(run.config, key.c_str()) : nullptr;
}

bool exists(const Run& run, const std::string& key) {
    return setting(run, key) != nullptr;
}

const char* string_at(const Run& run, const std::string& key) {
    const config_setting_t* s = setting(run, key);
    // The returned pointer is owned by libconfig and stays valid only while the config lives.
    if (!s || config_setting_type(s) != CONFIG_TYPE_STRING) return nullptr;
    return config_setting_get_string(s);
}

void announce(const std::string& key) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS,
                  "Checking if entry <%s> exists and has valid value\n", key.c_str());
}

void announce_exists(const std::string& key) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "Checking if entry <%s> exists\n", key.c_str());
}

bool check_enum(Run& run, const std::string& key, const char* const* values) {
    announce(key);
    const int32_t s = config_check_enum(run.config, key.c_str(), values);
    // Running out of memory becomes std::bad_alloc rather than Stop, so the entry point reports it
    // as that.
    if (s == E_VEXTREL_OUT_OF_MEMORY) throw std::bad_alloc();
    return run.record(s);
}

bool check_range(Run& run, const std::string& key, int32_t minimum, int32_t maximum) {
    announce(key);
    return run.record(config_check_int_range(run.config, key.c_str(), minimum, maximum));
}

bool check_optional_enum(Run& run, const std::string& key, const char* const* values) {
    // Short-circuit: an absent key returns true without announcing or checking anything.
    return !exists(run, key) || check_enum(run, key, values);
}

bool check_optional_range(Run& run, const std::string& key, int32_t minimum, int32_t maximum) {
    return !exists(run, key) || check_range(run, key, minimum, maximum);
}

void report_missing(Run& run, const std::string& key) {
    VEXTREL_ERROR("Entry <%s> does not exists in config file!\n", key.c_str());
    run.record(E_VEXTREL_CONFIG_MISSING_ENTRY);
}

// The integer at `key`, or false after the type message.
bool integer_at(Run& run, const std::string& key, bool required, bool* present, int64_t* out) {
    const config_setting_t* s = setting(run, key);
    *present = s != nullptr;
    if (!s) {
        // When required is true, report_missing throws Stop, so the return below is reached only
        // for optional keys.
        if (required) report_missing(run, key);
        return false;
    }
    const int t = config_setting_type(s);
    // Both libconfig integer widths are accepted. Floats, booleans and strings are refused as
    // wrong entries.
    if (t != CONFIG_TYPE_INT && t != CONFIG_TYPE_INT64) {
        VEXTREL_ERROR("Entry <%s> exists in config file but has not an integer value!\n",
                      key.c_str());
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
        return false;
    }
    *out = config_setting_get_int64(s);
    return true;
}

bool check_int_in_place(Run& run, const std::string& key, int64_t minimum, int64_t maximum,
                        const char* range_line, bool required, int64_t* value) {
    announce(key);
    bool present = false;
    int64_t v = 0;
    // On failure it returns true only for an absent optional key, and leaves *value untouched
    // then.
    if (!integer_at(run, key, required, &present, &v)) return !present && !required;
    if (v < minimum || v > maximum) {
        VEXTREL_ERROR("Invalid value (%ld) in entry <%s> of the configuration file\n",
                      static_cast<long>(v), key.c_str());
        VEXTREL_ERROR("%s", range_line);
        return run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    }
    if (value) *value = v;
    return true;
}

bool check_int_at_least(Run& run, const std::string& key, int64_t minimum) {
    announce(key);
    bool present = false;
    int64_t v = 0;
    if (!integer_at(run, key, true, &present, &v)) return false;
    if (v < minimum) {
        // The cast matches the %d format, so a value beyond int prints truncated.
        VEXTREL_ERROR("%d is not a valid value for <%s>!\n", static_cast<int>(v), key.c_str());
        return run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    }
    return true;
}

bool require_string(Run& run, const std::string& key, const char** out) {
    announce_exists(key);
    const config_setting_t* s = setting(run, key);
    if (!s) {
        report_missing(run, key);
        return false;
    }
    // A non-string is recorded as a missing entry, not a wrong one.
    if (config_setting_type(s) != CONFIG_TYPE_STRING) {
        VEXTREL_ERROR("Entry <%s> exists in config file but does not have a string value!\n",
                      key.c_str());
        run.record(E_VEXTREL_CONFIG_MISSING_ENTRY);
        return false;
    }
    *out = config_setting_get_string(s);
    return true;
}

bool is_setting_name(const char* name) {
    if (!name || !*name) return false;
    // The first character must be a letter or '*', so "", "1abc" and "-x" fail. The loop then
    // refuses dots, brackets and spaces.
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '*') return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '*') return false;
    }
    return true;
}

}  // namespace config_analysis
