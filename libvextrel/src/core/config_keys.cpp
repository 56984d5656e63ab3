// Typed look-ups of configuration keys and environment variables. The type of a setting is
// checked before it is read, so a key of another type is absent instead of converted.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "vextrel/config.h"

namespace {

// INT and INT64 settings both count as integers for every typed read below.
bool is_integer(const config_setting_t* s) {
    const int t = config_setting_type(s);
    return t == CONFIG_TYPE_INT || t == CONFIG_TYPE_INT64;
}

// Returns 0 and leaves out untouched for a missing, non-integer or out-of-range setting, so
// 3000000000 is refused instead of wrapping to a negative number.
int read_int32(const config_setting_t* s, int32_t* out) {
    if (!s || !is_integer(s)) return 0;
    const long long v = config_setting_get_int64(s);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return 0;
    *out = static_cast<int32_t>(v);
    return 1;
}

// Only a string setting is read; any other type counts as absent, and out is left untouched.
int read_string(const config_setting_t* s, const char** out) {
    if (!s || config_setting_type(s) != CONFIG_TYPE_STRING) return 0;
    *out = config_setting_get_string(s);
    return 1;
}

const config_setting_t* lookup(const config_t* config, const char* key) {
    if (!config || !key) return nullptr;
    return config_lookup(config, key);
}

// Members are looked up only in a group, so a list or scalar setting yields null.
const config_setting_t* member(const config_setting_t* setting, const char* name) {
    if (!setting || !name || !config_setting_is_group(setting)) return nullptr;
    return config_setting_get_member(setting, name);
}

}  // namespace

extern "C" {

int vextrel_config_int(const config_t* config, const char* key, int32_t* out) {
    return read_int32(lookup(config, key), out);
}

// Unlike vextrel_config_int, the full 64-bit value is returned with no range check.
int vextrel_config_int64(const config_t* config, const char* key, int64_t* out) {
    const config_setting_t* s = lookup(config, key);
    if (!s || !is_integer(s)) return 0;
    *out = config_setting_get_int64(s);
    return 1;
}

// Only a boolean setting is read, so an integer 1 counts as absent; the output is normalised to 1
// or 0.
int vextrel_config_bool(const config_t* config, const char* key, int32_t* out) {
    const config_setting_t* s = lookup(config, key);
    if (!s || config_setting_type(s) != CONFIG_TYPE_BOOL) return 0;
    *out = config_setting_get_bool(s) ? 1 : 0;
    return 1;
}

int vextrel_config_string(const config_t* config, const char* key, const char** out) {
    return read_string(lookup(config, key), out);
}

int vextrel_setting_int(const config_setting_t* setting, const char* name, int32_t* out) {
    return read_int32(member(setting, name), out);
}

int vextrel_setting_string(const config_setting_t* setting, const char* name, const char** out) {
    return read_string(member(setting, name), out);
}

// Counts only lists and arrays. A missing key, a group or a scalar gives 0, the same as an empty
// list.
int32_t vextrel_config_list_length(const config_t* config, const char* key) {
    const config_setting_t* s = lookup(config, key);
    if (!s || !(config_setting_is_list(s) || config_setting_is_array(s))) return 0;
    return config_setting_length(s);
}

// Returns 0 with an empty buffer when the key does not fit: "mb%d" with 12 needs five bytes with
// its terminator, so a size of 4 fails.
int vextrel_config_key(char* buffer, size_t size, const char* pattern, ...) {
    if (!buffer || size == 0) return 0;
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(buffer, size, pattern, args);
    va_end(args);
    // vsnprintf returns the length it wanted to write, so a result of size or more means the text
    // was cut.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

// Returns null when there is no handle or the handle has no domain.
const config_t* vextrel_config(const vextrel_handle* handle) {
    if (!handle || !handle->domain) return nullptr;
    return quelt_domain_config(handle->domain);
}

int vextrel_env_is_set(const char* name) {
    return vextrel_env_value(name) != nullptr;
}

// A null name yields null, so vextrel_env_is_set reports it as unset.
const char* vextrel_env_value(const char* name) {
    return name ? std::getenv(name) : nullptr;
}
}
