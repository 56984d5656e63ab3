// What the parts of the configuration analysis share: the run record that ends the analysis at
// its first failure, key texts, and the single-key checks.
#ifndef VEXTREL_SRC_CONFIG_ANALYSIS_H
#define VEXTREL_SRC_CONFIG_ANALYSIS_H

#include <libconfig.h>
#include <stdint.h>

#include <string>

#include "vextrel/errors.h"

namespace config_analysis {

// The status of the failing check, thrown to the entry point: the first failure ends the
// analysis, so no later message follows the one that explains it.
struct Stop {
    int32_t status;
};

// One analysis.
struct Run {
    const config_t* config;

    // Ends the analysis (throws Stop) unless `status` is success; then true.
    bool record(int32_t status) {
        if (status != E_VEXTREL_OK) throw Stop{status};
        return true;
    }
};

// printf into a new text; std::bad_alloc when memory runs out (the entry point reports it).
std::string key_of(const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

const config_setting_t* setting(const Run& run, const std::string& key);
bool exists(const Run& run, const std::string& key);
// The string at `key`, or null when it is missing or not a string.
const char* string_at(const Run& run, const std::string& key);

// Debug lines announcing a key ("exists and has valid value" / "exists").
void announce(const std::string& key);
void announce_exists(const std::string& key);

// Required keys: announce, check, record. True when the key passed.
bool check_enum(Run& run, const std::string& key, const char* const* values);
bool check_range(Run& run, const std::string& key, int32_t minimum, int32_t maximum);
// Optional keys: checked only when present; true when absent or passed.
bool check_optional_enum(Run& run, const std::string& key, const char* const* values);
bool check_optional_range(Run& run, const std::string& key, int32_t minimum, int32_t maximum);

// The integer at `key` into *out; false after the message for a key of another type (a wrong
// entry) or, when `required`, a missing one. *present tells whether the key exists.
bool integer_at(Run& run, const std::string& key, bool required, bool* present, int64_t* out);

// An integer key tested in place: `range_line` follows the invalid-value line. Missing keys fail
// only when `required`. Stores the value in *value when it passed and value is not null.
bool check_int_in_place(Run& run, const std::string& key, int64_t minimum, int64_t maximum,
                        const char* range_line, bool required, int64_t* value = nullptr);
// An integer key of at least `minimum`, refused with "%d is not a valid value for <%s>!".
bool check_int_at_least(Run& run, const std::string& key, int64_t minimum);

// A required text key: missing or of another type is reported as missing.
bool require_string(Run& run, const std::string& key, const char** out);

// Reports a missing key (and records E_VEXTREL_CONFIG_MISSING_ENTRY).
void report_missing(Run& run, const std::string& key);

// True when `name` can be a setting name of its own (letters, digits, '_', '-', '*'; not
// starting with a digit or '-'), so that no name from the file reaches into other sections.
bool is_setting_name(const char* name);

// The sections of the analysis, in the order the analysis runs them.
void analyse_motherboard(Run& run, int32_t number);
void analyse_fpga_module(Run& run, const std::string& fm);
void analyse_fm_family_keys(Run& run, const std::string& fm, int32_t family);
void analyse_acm(Run& run, const std::string& fm);
void analyse_clock_configuration(Run& run, int32_t number, int32_t variant);
void analyse_sync_configuration(Run& run, int32_t number);
void analyse_sync_events(Run& run);
void analyse_x_board_list(Run& run);
void analyse_x_board(Run& run, const char* name);
void analyse_x_positions(Run& run, const char* name, const char* type, const char* size);

}  // namespace config_analysis

#endif
