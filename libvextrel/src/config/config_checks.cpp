// The two single-key checks that every part of the configuration analysis uses.
#include <limits>
#include <new>
#include <string>

#include "core/log_macros.h"
#include "vextrel/config_analysis.h"
#include "vextrel/errors.h"

namespace {

// A null config or key yields null, which both checks report as a missing entry, with a null key
// printed as an empty string.
const config_setting_t* lookup(const config_t* config, const char* key) {
    if (!config || !key) return nullptr;
    return config_lookup(config, key);
}

// The 32-bit and 64-bit integer types both pass this test; the range check then bounds the value
// itself.
bool is_integer(const config_setting_t* s) {
    const int t = config_setting_type(s);
    return t == CONFIG_TYPE_INT || t == CONFIG_TYPE_INT64;
}

// "'A', 'B', 'C'" for the user who typed something else.
std::string quoted_list(const char* const* values) {
    // Expects a list ended by a null pointer; {"on", "off"} gives "'on', 'off'", and a list
    // holding only the null gives an empty string.
    std::string list;
    for (const char* const* v = values; *v; ++v) {
        if (!list.empty()) list += ", ";
        list += '\'';
        list += *v;
        list += '\'';
    }
    return list;
}

// Always logs the rejected value. Returns the out-of-memory code only when building the list of
// choices throws, else the wrong-entry code.
int32_t refuse_value(const char* value, const char* key, const char* const* values) {
    VEXTREL_ERROR("'%s' is not a valid value for <%s>!\n", value, key);
    // Building the list can throw bad_alloc; catching it here keeps the exception out of the
    // extern "C" callers.
    try {
        const std::string list = quoted_list(values);
        VEXTREL_ERROR("  possible values are: %s\n", list.c_str());
    } catch (const std::bad_alloc&) {
        VEXTREL_ERROR("  out of memory\n");
        return E_VEXTREL_OUT_OF_MEMORY;
    }
    return E_VEXTREL_CONFIG_WRONG_ENTRY;
}

}  // namespace

extern "C" {

int32_t config_check_enum(const config_t* config, const char* key, const char* const* values) {
    const config_setting_t* s = lookup(config, key);
    if (!s) {
        VEXTREL_ERROR("Entry <%s> does not exists in config file!\n", key ? key : "");
        return E_VEXTREL_CONFIG_MISSING_ENTRY;
    }
    // A setting of another type gets the same missing-entry code as an absent one.
    if (config_setting_type(s) != CONFIG_TYPE_STRING) {
        VEXTREL_ERROR("Entry <%s> exists in config file but does not have a string value!\n", key);
        return E_VEXTREL_CONFIG_MISSING_ENTRY;
    }
    const std::string value = config_setting_get_string(s);
    // A null list is allowed and matches nothing; the first equal entry accepts the value.
    for (const char* const* v = values; v && *v; ++v) {
        if (value == *v) return E_VEXTREL_OK;
    }
    // An empty, null-ended list used when values is null, so the message shows no choices.
    static const char* const kNone[] = {nullptr};
    return refuse_value(value.c_str(), key, values ? values : kNone);
}

int32_t config_check_int_range(const config_t* config, const char* key, int32_t minimum,
                               int32_t maximum) {
    const config_setting_t* s = lookup(config, key);
    if (!s) {
        VEXTREL_ERROR("Entry <%s> does not exists in config file!\n", key ? key : "");
        return E_VEXTREL_CONFIG_MISSING_ENTRY;
    }
    if (!is_integer(s)) {
        VEXTREL_ERROR("Entry <%s> exists in config file but does not have a long value!\n", key);
        return E_VEXTREL_CONFIG_MISSING_ENTRY;
    }
    // Read as 64 bits so a value beyond the 32-bit bounds is compared exactly instead of wrapping.
    const long long value = config_setting_get_int64(s);
    // Both bounds are inclusive: with 0...10, 10 passes and 11 fails.
    if (value < minimum || value > maximum) {
        // A 64-bit value is shown at the nearest end of the 32-bit range the message can show.
        const long long shown =
            value < std::numeric_limits<int>::min()   ? std::numeric_limits<int>::min()
            : value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                      : value;
        // For example, 5000000000 checked against 0...100 is printed as '2147483647'.
        VEXTREL_ERROR("'%d' is out of range for <%s>! Must be in range of %d...%d.\n",
                      static_cast<int>(shown), key, minimum, maximum);
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    return E_VEXTREL_OK;
}
}
