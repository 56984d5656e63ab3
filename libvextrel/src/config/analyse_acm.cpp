// The clock manager sections of an FPGA module: the module's own ("acm") and those of its two
// dies ("acm_f1", "acm_f2"), seven clocks each, with their output clocks and local clocks. A clock
// section that names another section with `reference` stands for that one, so the bring-up
// programs what the named section holds: that section is checked in its place.
#include <cstdint>

#include "config/analysis.h"
#include "core/log_macros.h"
#include "vextrel/config.h"
#include "vextrel/log.h"

namespace config_analysis {
namespace {

constexpr int32_t kAcmClocks = 7;
constexpr int32_t kLocalClocks = 5;
// Output clocks beyond what a file can hold are not looked for: every key is absent there.
constexpr int64_t kMostOutputs = 65536;

// Where the INFO lines about absent sections point: the module's "acm" section, clock k. The
// die sections and referenced sections are checked without them.
struct Place {
    const std::string* fm;  // null: no INFO lines
    int32_t k;
};

// Announces section `key`: true when it is present.
bool present(Run& run, const std::string& key) {
    announce_exists(key);
    return exists(run, key);
}

void analyse_acm_output(Run& run, const std::string& clk, int32_t j) {
    const std::string out = key_of("%s." VEXTREL_MEMBER_ACM_CLK_FMT, clk.c_str(), j);
    check_optional_range(run, out + "." VEXTREL_MEMBER_DISABLE, 0, 1);
    const std::string divide = out + "." VEXTREL_MEMBER_DIVIDE;
    if (exists(run, divide)) {
        if (vextrel_env_is_set(VEXTREL_ENV_DISABLE_ACM_DIVIDE_CHECK)) {
            VEXTREL_WARNING(
                "LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK is set. Ignoring ACM clock divide range "
                "check\n");
            check_range(run, divide, INT32_MIN, INT32_MAX);
        } else {
            check_range(run, divide, 4, 65534);
        }
    }
    check_optional_range(run, out + "." VEXTREL_MEMBER_PHASE_X1000, 0, 359999);
}

void analyse_local_clock(Run& run, const std::string& clk, const Place& place, int32_t l) {
    const std::string local = key_of("%s." VEXTREL_MEMBER_LOCAL_CLK_FMT, clk.c_str(), l);
    if (!present(run, local)) {
        if (place.fm)
            VEXTREL_INFO(
                "  No configuration section for local_clk_%d within <%s.acm.clk_%d> in the "
                "configuration file\n",
                l, place.fm->c_str(), place.k);
        return;
    }
    check_range(run, local + "." VEXTREL_MEMBER_DIVIDE, 1, 127);
    check_optional_range(run, local + "." VEXTREL_MEMBER_DUTYCYCLE_X1000, 0, 99999);
    check_optional_range(run, local + "." VEXTREL_MEMBER_PHASE_X1000, 0, 359999);
}

// The settings of one clock manager, in section `clk`.
void analyse_acm_settings(Run& run, const std::string& clk, const Place& place) {
    check_range(run, clk + "." VEXTREL_MEMBER_MULTIPLY, 1, 1024);
    const std::string count_key = clk + "." VEXTREL_MEMBER_ACM_CLOCKS;
    int64_t count = 0;
    bool present = false;
    announce(count_key);
    if (integer_at(run, count_key, false, &present, &count) && count < 0) {
        VEXTREL_ERROR("  Unexpected negative value in entry <%s> of the configuration file\n",
                      count_key.c_str());
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    }
    const auto outputs = static_cast<int32_t>(count > kMostOutputs ? kMostOutputs : count);
    for (int32_t j = 0; j < outputs; ++j) analyse_acm_output(run, clk, j);
    for (int32_t l = 0; l < kLocalClocks; ++l) analyse_local_clock(run, clk, place, l);
}

// The section that clock section `clk` stands for: the one its `reference` names, which must
// exist, or itself.
std::string standing_for(Run& run, const std::string& clk) {
    const std::string key = clk + "." VEXTREL_MEMBER_REFERENCE;
    if (!exists(run, key)) return clk;
    const char* name = nullptr;
    require_string(run, key, &name);
    if (!present(run, name)) report_missing(run, name);
    return name;
}

void analyse_acm_clock(Run& run, const std::string& acm, Place place) {
    const std::string clk = key_of("%s." VEXTREL_MEMBER_CLK_FMT, acm.c_str(), place.k);
    if (!present(run, clk)) {
        if (place.fm)
            VEXTREL_INFO(
                "  No configuration section for clk_%d within <%s.acm> in the configuration "
                "file\n",
                place.k, place.fm->c_str());
        return;
    }
    const std::string section = standing_for(run, clk);
    if (section != clk) place.fm = nullptr;
    analyse_acm_settings(run, section, place);
}

void analyse_acm_group(Run& run, const std::string& fm, const char* group, bool module_wide) {
    const std::string acm = fm + "." + group;
    if (!present(run, acm)) {
        if (module_wide)
            VEXTREL_INFO("  No <acm> section for <%s> in the configuration file\n", fm.c_str());
        return;
    }
    for (int32_t k = 1; k <= kAcmClocks; ++k)
        analyse_acm_clock(run, acm, Place{module_wide ? &fm : nullptr, k});
}

}  // namespace

void analyse_acm(Run& run, const std::string& fm) {
    analyse_acm_group(run, fm, VEXTREL_MEMBER_ACM, true);
    analyse_acm_group(run, fm, VEXTREL_MEMBER_ACM_F1, false);
    analyse_acm_group(run, fm, VEXTREL_MEMBER_ACM_F2, false);
}

}  // namespace config_analysis
