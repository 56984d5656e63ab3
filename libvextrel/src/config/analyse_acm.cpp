// The clock manager section of an FPGA module: seven clocks, each with its output clocks and
// local clocks.
#include <cstdint>

#include "config/analysis.h"
#include "core/log_macros.h"
#include "vextrel/config.h"
#include "vextrel/log.h"

namespace config_analysis {
namespace {

constexpr int32_t kAcmClocks = 7;
constexpr int32_t kLocalClocks = 5;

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

void analyse_local_clock(Run& run, const std::string& fm, const std::string& clk, int32_t k,
                         int32_t l) {
    const std::string local = key_of("%s." VEXTREL_MEMBER_LOCAL_CLK_FMT, clk.c_str(), l);
    announce_exists(local);
    if (!exists(run, local)) {
        VEXTREL_INFO(
            "  No configuration section for local_clk_%d within <%s.acm.clk_%d> in the "
            "configuration file\n",
            l, fm.c_str(), k);
        return;
    }
    check_range(run, local + "." VEXTREL_MEMBER_DIVIDE, 1, 127);
    check_optional_range(run, local + "." VEXTREL_MEMBER_DUTYCYCLE_X1000, 0, 99999);
    check_optional_range(run, local + "." VEXTREL_MEMBER_PHASE_X1000, 0, 359999);
}

void analyse_acm_clock(Run& run, const std::string& fm, const std::string& acm, int32_t k) {
    const std::string clk = key_of("%s." VEXTREL_MEMBER_CLK_FMT, acm.c_str(), k);
    announce_exists(clk);
    if (!exists(run, clk)) {
        VEXTREL_INFO(
            "  No configuration section for clk_%d within <%s.acm> in the configuration file\n", k,
            fm.c_str());
        return;
    }
    check_range(run, clk + "." VEXTREL_MEMBER_MULTIPLY, 1, 1024);
    const std::string count_key = clk + "." VEXTREL_MEMBER_ACM_CLOCKS;
    int64_t count = 0;
    bool present = false;
    announce(count_key);
    if (integer_at(run, count_key, false, &present, &count) && count < 0) {
        VEXTREL_ERROR("  Unexpected negative value in entry <%s> of the configuration file\n",
                      count_key.c_str());
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
        count = 0;
    }
    // Output clocks beyond what a file can hold are not looked for: every key is absent there.
    const int32_t outputs = count > 65536 ? 65536 : static_cast<int32_t>(count);
    for (int32_t j = 0; j < outputs; ++j) analyse_acm_output(run, clk, j);
    for (int32_t l = 0; l < kLocalClocks; ++l) analyse_local_clock(run, fm, clk, k, l);
}

}  // namespace

void analyse_acm(Run& run, const std::string& fm) {
    const std::string acm = fm + "." VEXTREL_MEMBER_ACM;
    announce_exists(acm);
    if (!exists(run, acm)) {
        VEXTREL_INFO("  No <acm> section for <%s> in the configuration file\n", fm.c_str());
        return;
    }
    for (int32_t k = 1; k <= kAcmClocks; ++k) analyse_acm_clock(run, fm, acm, k);
}

}  // namespace config_analysis
