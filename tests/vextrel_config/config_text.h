// Builds configuration texts for the analysis suites: a valid system that each case changes in
// one place, and the analysis run with its messages captured.
#ifndef TESTS_VEXTREL_CONFIG_CONFIG_TEXT_H
#define TESTS_VEXTREL_CONFIG_CONFIG_TEXT_H

#include <libconfig.h>

#include <initializer_list>
#include <mutex>
#include <string>

#include "vextrel/capture_handler.h"
#include "vextrel/config_analysis.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"

namespace cfgtest {

// `name = value;` for each connector's v_io key.
inline std::string v_io(std::initializer_list<const char*> connectors, const char* value = "AUTO") {
    std::string s;
    for (const char* c : connectors) s += std::string("v_io_") + c + " = \"" + value + "\"; ";
    return s;
}

// A module of family 1 with every key it needs; `extra` is added to its section.
inline std::string fm_a1(const std::string& extra = "") {
    return "{ type = \"FM-A1\"; speed_grade = 2; " +
           v_io({"ta1", "ta2", "tb1", "tb2", "ba1", "ba2", "bb1", "bb2"}) + extra + " }";
}

// One motherboard section with the given type and members.
inline std::string motherboard(const char* type, const std::string& members) {
    return std::string("{ type = \"") + type + "\"; " + members + " }";
}

// The whole file: match keys, motherboard_1 and whatever `rest` adds to system_configuration.
inline std::string system(const std::string& mb1, const std::string& rest = "") {
    return "system_configuration = { sysconfig_match = \"EXACT\"; fpga_speedgrade_match = "
           "\"FIT\"; motherboard_1 = " +
           mb1 + "; " + rest + " };\n";
}

inline std::string valid_system() {
    return system(motherboard("SLT4-R1", "fpga_module_ta1 = " + fm_a1() + ";"));
}

// The analysis of `text`, with every message joined in `log`.
struct Result {
    int32_t status;
    std::string log;    // as a terminal shows it, prefixes included
    std::string plain;  // the message texts alone, so a test can match several lines at once
    bool has(const std::string& piece) const { return plain.find(piece) != std::string::npos; }
};

inline bool is_prefix(const std::string& piece) {
    for (const char* p :
         {"INFO    : ", "WARNING : ", "ERROR   : ", "DEBUG   : ", "CRITICAL ERROR: "})
        if (piece == p) return true;
    return false;
}

inline std::string plain_text() {
    std::lock_guard<std::mutex> guard(capture::lock());
    std::string all;
    for (const auto& c : capture::calls())
        if (!is_prefix(c.second)) all += c.second;
    return all;
}

inline Result analyse(const std::string& text, uint32_t debug_mask = 0) {
    config_t config;
    config_init(&config);
    if (config_read_string(&config, text.c_str()) != CONFIG_TRUE) {
        std::string error = config_error_text(&config);
        config_destroy(&config);
        return {-1, "parse error: " + error, ""};
    }
    capture::Scope scope;
    const uint32_t saved = vextrel_get_debug_mask();
    vextrel_set_debug_mask(debug_mask);
    const int32_t status = xr_vextrel_analyse_config_file(&config);
    vextrel_set_debug_mask(saved);
    config_destroy(&config);
    return {status, capture::text(), plain_text()};
}

}  // namespace cfgtest

#endif
