// The clock configuration of a motherboard: sources, multipliers and dividers of the eight
// clocks, what the board can generate, and the external connectors used as outputs.
#include <cstring>
#include <vector>

#include "config/analysis.h"
#include "core/log_macros.h"
#include "vextrel/config.h"
#include "vextrel/constants.h"

namespace config_analysis {
namespace {

constexpr int32_t kClocks = 8;
constexpr int32_t kExtOutputs = 4;
// VCO limits are in kHz, 600..1200 MHz as the error message states. The divider plays no part in
// the VCO check.
constexpr int64_t kVcoMin = 600000;
constexpr int64_t kVcoMax = 1200000;
// Fixed frequencies (kHz) of clk_1 .. clk_7 on the boards that cannot generate clocks.
constexpr int64_t kFixedKhz[kClocks] = {0, 50000, 125000, 60000, 18432, 10000, 120000, 36864};

// Index 0 stays null because clk_0 gets its own source list in sources_of and never reads this
// table.
const char* const kSiteSources[kClocks][2] = {
    {nullptr, nullptr},
    {"TA1_SRC_CLK_1", "TA3_SRC_CLK_1"},
    {"TC1_SRC_CLK_0", "TC3_SRC_CLK_0"},
    {"TC1_SRC_CLK_1", "TC3_SRC_CLK_1"},
    {"TA1_SRC_CLK_2", "TA3_SRC_CLK_2"},
    {"TA1_SRC_CLK_3", "TA3_SRC_CLK_3"},
    {"TC1_SRC_CLK_2", "TC3_SRC_CLK_2"},
    {"TC1_SRC_CLK_3", "TC3_SRC_CLK_3"},
};
// The list is null-terminated, as check_enum expects for its values.
const char* const kExtOut[] = {"disable", "clk_0", "clk_1", "clk_2", "clk_3",
                               "clk_4",   "clk_5", "clk_6", "clk_7", nullptr};

bool fixed_clocks(int32_t variant) {
    return variant == VEXTREL_MB_SLT1;
}

// Allowed sources of clock `k` on a board of `variant`.
std::vector<const char*> sources_of(int32_t variant, int32_t k) {
    // Fixed boards allow only LOCAL for clk_0, and only the three on-board oscillators for the
    // other clocks.
    if (fixed_clocks(variant)) {
        if (k == 0) return {"LOCAL", nullptr};
        return {"125MHz", "60MHz", "18MHz", nullptr};
    }
    if (k == 0) return {"LOCAL", "PREV_MB", "NEXT_MB", nullptr};
    std::vector<const char*> v = {
        "125MHz",          "60MHz", "18MHz",   "EXT_0",   "EXT_1",
        "EXT_2",           "EXT_3", "PREV_MB", "NEXT_MB", kSiteSources[k][0],
        kSiteSources[k][1]};
    // Only SLT4-R3 boards offer the direct clock generator path, and only on clk_4..clk_7.
    if (variant == VEXTREL_MB_SLT4_R3 && k >= 4) v.push_back("DIRECT_FROM_CLOCKGEN");
    // The null terminator lets sources.data() serve as a check_enum list.
    v.push_back(nullptr);
    return v;
}

// External, neighbour-board and site sources have no known frequency here, so they give 0.
int64_t source_khz(const char* source) {
    if (std::strcmp(source, "125MHz") == 0) return 125000;
    if (std::strcmp(source, "60MHz") == 0) return 60000;
    if (std::strcmp(source, "18MHz") == 0) return 18432;
    return 0;
}

struct Clock {
    const char* source = nullptr;
    int64_t multiply = 0;
    int64_t divide = 0;
};

void check_fixed_frequency(Run& run, const std::string& mb, int32_t k, const Clock& c) {
    // divide is at least 1 here, since the caller runs this only after the divide range passed.
    // Example: clk_2 from 125MHz with multiply 8 and divide 8 gives 125000, the fixed value, so
    // nothing is reported.
    const int64_t khz = source_khz(c.source) * c.multiply / c.divide;
    // clk_0 has no fixed frequency (its table entry is 0) and is never compared.
    if (k == 0 || khz == kFixedKhz[k]) return;
    VEXTREL_ERROR("The requested clock frequency of %d kHz for clock %s.clk_%d is not supported.\n",
                  static_cast<int>(khz), mb.c_str(), k);
    VEXTREL_ERROR(
        "  Motherboards of type 'SLT1-R1' and 'SLT1-R2' provide on clk_%d a fixed frequency of %d "
        "kHz\n",
        k, static_cast<int>(kFixedKhz[k]));
    run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
}

void check_vco(Run& run, const std::string& mb, int32_t k, const Clock& c) {
    const int64_t source = source_khz(c.source);
    // A source of unknown frequency only warns and records nothing.
    if (source == 0) {
        VEXTREL_WARNING(
            "  Cannot determine VCO frequency for clock %d of <%s.clock_configuration.clk_%d> in "
            "the configuration file\n",
            k, mb.c_str(), k);
        VEXTREL_WARNING("    source frequency value is unknown\n");
        return;
    }
    // Example: 60MHz with multiply 16 gives 960000 kHz, which is inside the range; 125MHz with
    // multiply 10 gives 1250000 and is rejected.
    const int64_t vco = source * c.multiply;
    if (vco >= kVcoMin && vco <= kVcoMax) return;
    VEXTREL_ERROR(
        "Invalid VCO frequency for clock %d of <%s.clock_configuration.clk_%d> in the "
        "configuration file\n",
        k, mb.c_str(), k);
    VEXTREL_ERROR("  (Source frequency * multiply = %ld MHz) is out of range (600..1200 MHz)\n",
                  static_cast<long>(vco / 1000));
    run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
}

// One clock section; the frequency rules run only on a clock whose three keys passed.
void analyse_clock(Run& run, const std::string& mb, const std::string& clocks, int32_t variant,
                   int32_t k, Clock* out) {
    const std::string clk = key_of("%s.clk_%d", clocks.c_str(), k);
    announce_exists(clk);
    // A missing clock only warns and leaves `out` with a null source, so the conflict check skips
    // that clock.
    if (!exists(run, clk)) {
        VEXTREL_WARNING(
            "  No configuration section for clk_%d within <%s> in the configuration file\n", k,
            clocks.c_str());
        return;
    }
    const std::vector<const char*> sources = sources_of(variant, k);
    if (check_enum(run, clk + ".source", sources.data())) {
        out->source = string_at(run, clk + ".source");
    }
    bool ok = check_int_in_place(run, clk + ".multiply", 5, 64, "  valid values are 5....64\n",
                                 true, &out->multiply);
    // Using &= rather than && keeps the divide check running after a bad multiply, so both faults
    // are reported.
    ok &= check_int_in_place(run, clk + ".divide", 1, 128, "  valid values are 1....128\n", true,
                             &out->divide);
    // The frequency rules need all three values, so an invalid source or an out-of-range number
    // ends the checks here.
    if (!ok || !out->source) return;
    if (fixed_clocks(variant)) {
        check_fixed_frequency(run, mb, k, *out);
    } else {
        check_vco(run, mb, k, *out);
    }
}

// A clock fed by external input E conflicts with that connector being an output.
void check_ext_conflicts(Run& run, const std::string& clocks, const Clock (&clock)[kClocks]) {
    for (int32_t k = 0; k < kClocks; ++k) {
        const char* src = clock[k].source;
        if (!src || std::strncmp(src, "EXT_", 4) != 0) continue;
        // The source passed check_enum, so an EXT_ source is one of EXT_0..EXT_3 and e is 0..3.
        const int32_t e = src[4] - '0';
        const std::string out = key_of("%s.ext_out_%d", clocks.c_str(), e);
        const char* value = string_at(run, out);
        // An absent ext_out is configured as an input, and "disable" is not an output, so neither
        // case conflicts.
        if (!exists(run, out) || (value && std::strcmp(value, "disable") == 0)) continue;
        const std::string clk = key_of("%s.clk_%d", clocks.c_str(), k);
        VEXTREL_ERROR("<%s> uses <EXT_%d> as input,\n", clk.c_str(), e);
        VEXTREL_ERROR("but <%s> is defined as output!\n", out.c_str());
        VEXTREL_ERROR("Please disable output <%s> or\n", out.c_str());
        VEXTREL_ERROR("use another input source for <%s>\n", clk.c_str());
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    }
}

}  // namespace

void analyse_clock_configuration(Run& run, int32_t number, int32_t variant) {
    const std::string mb = key_of(VEXTREL_KEY_MOTHERBOARD_FMT, number);
    const std::string clocks = mb + ".clock_configuration";
    announce_exists(clocks);
    // A missing section is only a warning; nothing is recorded.
    if (!exists(run, clocks)) {
        VEXTREL_WARNING("  No <clock_configuration> section for <%s> in the configuration file\n",
                        mb.c_str());
        return;
    }
    if (fixed_clocks(variant)) {
        VEXTREL_WARNING(
            "  Motherboards of type 'SLT1-R1' and 'SLT1-R2' do not support dynamic clock "
            "generation and routing.\n");
        VEXTREL_WARNING(
            "    Although all clock have a fixed frequency the clock section is checked if the "
            "requested frequency values matches.\n");
    }
    Clock clock[kClocks];
    // All eight clocks are filled in before the connector checks, because the conflict check reads
    // their sources.
    for (int32_t k = 0; k < kClocks; ++k) analyse_clock(run, mb, clocks, variant, k, &clock[k]);
    for (int32_t e = 0; e < kExtOutputs; ++e) {
        const std::string out = key_of("%s.ext_out_%d", clocks.c_str(), e);
        announce_exists(out);
        if (exists(run, out)) {
            check_enum(run, out, kExtOut);
        } else {
            VEXTREL_WARNING(
                "  No configuration section for ext_out_%d within <%s> in the configuration file "
                "found - will be configured as input\n",
                e, clocks.c_str());
        }
    }
    check_ext_conflicts(run, clocks, clock);
}

}  // namespace config_analysis
