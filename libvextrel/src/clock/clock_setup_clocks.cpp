// Clock multiplexers, generators and external clock outputs of one motherboard, as the
// configuration file asks.
#include <cstring>

#include "clock/clkgen_internal.h"
#include "clock/clock_log.h"
#include "clock/clock_setup_internal.h"
#include "clock/clock_sources.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"

using namespace ctrlfpga;

namespace clockmgmt {

namespace {

// Controller registers for the external outputs: select holds one 4-bit clock number per output,
// and enable holds one bit per output starting at bit 8.
constexpr uint16_t kRegExtSelect = 1, kRegExtEnable = 2;
// Fixed frequencies of clk_1..clk_7 of SLT1 boards in kHz, and their references by source ID.
constexpr uint32_t kSlt1Khz[8] = {0, 50000, 125000, 60000, 18432, 10000, 120000, 36864};
// Local reference frequencies in kHz, indexed like the generator set-up's source IDs 0..2.
constexpr uint32_t kReferenceKhz[3] = {125000, 18432, 60000};

bool is_slt1(const vextrel_motherboard& mb) {
    return mb.type == VEXTREL_MB_SLT1;
}

// ext_out_<e>: "disable", or "clk_<j>" to drive output e with clock j.
int32_t external_outputs(const SetupRun& run, int32_t index) {
    VEXTREL_INFO("  configuring external clock in- and outputs on generation 2 motherboard\n");
    // Outputs that are not configured or set to disable keep zero bits, so the writes turn them
    // off. Example: ext_out_2 = clk_5 sets enable bit 10 (0x0400) and select 0x0500.
    uint16_t enable = 0, select = 0;
    for (int e = 0; e < 4; ++e) {
        VEXTREL_INFO("    processing ext_clk_%d\n", e);
        char key[200];
        vextrel_config_key(key, sizeof key, VEXTREL_KEY_EXT_OUT_FMT, index + 1, e);
        const char* value = nullptr;
        if (!vextrel_config_string(vextrel_config(run.h), key, &value) ||
            std::strcmp(value, "disable") == 0)
            continue;
        const size_t n = std::strlen(value);
        // Only clk_0..clk_7 is accepted exactly; anything else stops the function before either
        // register is written.
        if (n != 5 || std::strncmp(value, "clk_", 4) != 0 || value[4] < '0' || value[4] > '7') {
            VEXTREL_ERROR("invalid external clock output '%s' for <%s>\n", value, key);
            return E_VEXTREL_CONFIG_WRONG_ENTRY;
        }
        enable = static_cast<uint16_t>(enable | 1u << (8 + e));
        select = static_cast<uint16_t>(select | (value[4] - '0') << (4 * e));
    }
    // In cac mode the entries are still validated, but nothing is written.
    if (run.cac) return E_VEXTREL_OK;
    quelt_module* ctrl = run.h->mb[index].ctrl;
    int32_t s = write_reg(ctrl, kRegExtEnable, enable);
    // Enable is written before select, and select is skipped if the enable write fails.
    if (s == E_VEXTREL_OK) s = write_reg(ctrl, kRegExtSelect, select);
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("Communication to motherboard # %d failed: %s\n", index + 1,
                      vextrel_error_name(s));
    return s;
}

int32_t set_clock_mux(const SetupRun& run, int32_t index, int k, int32_t code) {
    const int32_t s = vextrel_acm_setup_clkmux(run.h, index, k, code);
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to setup clock multiplexer on motherboard_%d for clk_%d: %s\n",
                      index + 1, k, vextrel_error_name(s));
    return s;
}

int32_t read_factor(const SetupRun& run, const char* pattern, int32_t index, int k,
                    int32_t* value) {
    char key[200];
    vextrel_config_key(key, sizeof key, pattern, index + 1, k);
    // A missing entry is reported through the critical channel, which prints whatever the debug
    // mask, and is returned as E_VEXTREL_INTERNAL_ERROR.
    if (vextrel_config_int(vextrel_config(run.h), key, value)) return E_VEXTREL_OK;
    VEXTREL_CLOCK_CRITICAL_AS(run.function, "config file entry <%s> not found\n", key);
    return E_VEXTREL_INTERNAL_ERROR;
}

// The configured source and factors must reproduce the fixed frequency exactly in whole kHz.
// Example: clk_3 is 60000 kHz, which source 2 with 1/1 matches, and so does source 0 with 12/25
// (125000 × 12 / 25).
int32_t check_slt1_frequency(int32_t index, int k, const SourceName& src, int32_t m, int32_t d) {
    if (src.generator < 0 || src.generator > 2) {
        VEXTREL_ERROR(
            "The source of clock %d of motherboard_%d is not supported by SLT1 "
            "motherboards\n",
            k, index + 1);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // The fixed clocks take the generators' divider range, checked before the divider divides.
    if (int32_t s = check_divider(k, d); s != E_VEXTREL_OK) return s;
    // Computed in 64 bits so that large multipliers cannot overflow; the division truncates, so
    // only whole kHz are compared.
    const int64_t khz = int64_t{kReferenceKhz[src.generator]} * m / d;
    if (khz == kSlt1Khz[k]) return E_VEXTREL_OK;
    VEXTREL_ERROR(
        "The requested clock frequency of %d kHz for clock motherboard_%d.clk_%d is "
        "not supported.\n",
        static_cast<int>(khz), index + 1, k);
    VEXTREL_ERROR(
        "  Motherboards of type 'SLT1-R1' and 'SLT1-R2' provide on clk_%d a fixed "
        "frequency of %d kHz\n",
        k, static_cast<int>(kSlt1Khz[k]));
    return E_VEXTREL_CONFIG_WRONG_ENTRY;
}

int32_t set_generator(const SetupRun& run, int32_t index, int k, const SourceName& src) {
    // Sources that read no factors run at multiplier and divider 1.
    int32_t m = 1, d = 1, s = E_VEXTREL_OK;
    if (src.reads_factors) {
        s = read_factor(run, VEXTREL_KEY_CLOCK_MULTIPLY_FMT, index, k, &m);
        if (s == E_VEXTREL_OK) s = read_factor(run, VEXTREL_KEY_CLOCK_DIVIDE_FMT, index, k, &d);
        if (s != E_VEXTREL_OK) return s;
    }
    // SLT1 boards only get this frequency check, and their generator is never programmed.
    if (is_slt1(run.h->mb[index])) return check_slt1_frequency(index, k, src, m, d);
    VEXTREL_DEBUG_AS(VEXTREL_DEBUG_SYSTEM, run.function,
                     "  vextrel_acm_setup_clkgen() on clk_%d with clkgen_source=%d, multiply=%ld, "
                     "divide=%ld, phase=0, duty=50\n",
                     k, src.generator, static_cast<long>(m), static_cast<long>(d));
    // Phase 0 and duty 50000 are passed for every generated clock, and this call runs under the
    // resource lock.
    s = vextrel_acm_setup_clkgen(run.h, index, k, src.generator, m, d, 0, 50000);
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to setup clock generator for clk_%d on motherboard_%d: %s\n", k,
                      index + 1, vextrel_error_name(s));
    return s;
}

// The source of clock k, checked against the board's neighbours; null when not configured.
int32_t clock_source(const SetupRun& run, int32_t index, int k, const SourceName** src) {
    char key[200];
    vextrel_config_key(key, sizeof key, VEXTREL_KEY_CLOCK_SOURCE_FMT, index + 1, k);
    // A missing entry comes back as success with *src null; a found source is then checked against
    // the board's position among the mb_count boards.
    int32_t s = read_source(vextrel_config(run.h), run.function, false, key, src);
    if (s == E_VEXTREL_OK && *src) s = check_neighbour((*src)->code, index, run.h->mb_count);
    return s;
}

// The order for each clock is source, multiplexer (skipped on SLT1 boards and in cac mode), matrix
// entry, then generator; the matrix records the configured source even when no hardware is
// touched.
int32_t setup_clock(const SetupRun& run, int32_t index, int k, vextrel_clock_matrix* matrix) {
    VEXTREL_INFO("    processing clock clk_%d\n", k);
    const SourceName* src = nullptr;
    int32_t s = clock_source(run, index, k, &src);
    if (s != E_VEXTREL_OK || src == nullptr) return s;
    if (is_slt1(run.h->mb[index])) {
        VEXTREL_INFO(
            "      multiplexer set skipped because this feature is not supported on "
            "SLT1 motherboards\n");
    } else {
        VEXTREL_DEBUG_AS(VEXTREL_DEBUG_SYSTEM, run.function,
                         "  vextrel_acm_setup_clkmux(): mb=%d, clk_%d, source=%d\n", index, k,
                         src->code);
        if (run.cac)
            VEXTREL_INFO(
                "      multiplexer set skipped because 'vextrel_up' is running with step "
                "== cac\n");
        else if ((s = set_clock_mux(run, index, k, src->code)) != E_VEXTREL_OK)
            return s;
        else
            VEXTREL_INFO("      multiplexer set to '%s'\n",
                         src->code == VEXTREL_MUX_GENERATOR ? "GENERATOR" : src->name);
    }
    matrix->source[index][k] = src->code;
    // Only clk_1..clk_7 with a generator source get programmed, and never in cac mode; clk_0 never
    // does, which matches the 1..7 range of the generator set-up.
    if (k == 0 || src->code != VEXTREL_MUX_GENERATOR || run.cac) return E_VEXTREL_OK;
    return set_generator(run, index, k, *src);
}

}  // namespace

// Every clock defaults to its own generator and every extra sync delay to zero, so unconfigured
// clocks count as generated in the later alignment.
void matrix_init(vextrel_clock_matrix* matrix) {
    for (auto& row : matrix->source)
        for (int32_t& code : row) code = VEXTREL_MUX_GENERATOR;
    std::memset(matrix->extra_sync_delay, 0, sizeof matrix->extra_sync_delay);
}

// Checks sources without hardware access: only configured clocks overwrite their matrix entry, and
// the first invalid source stops the read.
int32_t read_board_clock_sources(const SetupRun& run, int32_t index, vextrel_clock_matrix* matrix) {
    for (int k = 0; k < 8; ++k) {
        const SourceName* src = nullptr;
        const int32_t s = clock_source(run, index, k, &src);
        if (s != E_VEXTREL_OK) return s;
        if (src) matrix->source[index][k] = src->code;
    }
    return E_VEXTREL_OK;
}

int32_t setup_board_clocks(const SetupRun& run, int32_t index, vextrel_clock_matrix* matrix) {
    int32_t s = E_VEXTREL_OK;
    // On second-generation boards, clk_0's multiplexer is set to the generator and the external
    // outputs are configured before the per-clock loop; the cac test here skips only the
    // multiplexer write, because external_outputs makes its own.
    if (second_generation(run.h->mb[index])) {
        if (!run.cac && (s = set_clock_mux(run, index, 0, VEXTREL_MUX_GENERATOR)) != E_VEXTREL_OK)
            return s;
        if ((s = external_outputs(run, index)) != E_VEXTREL_OK) return s;
    }
    VEXTREL_INFO("  set clock multiplexer and configure clock generators on motherboard_%d\n",
                 index + 1);
    // Stops at the first clock that fails and leaves the later clocks untouched.
    for (int k = 0; k < 8 && s == E_VEXTREL_OK; ++k) s = setup_clock(run, index, k, matrix);
    return s;
}

}  // namespace clockmgmt
