// Frequency measurement of the board clocks and external clock inputs through the counters of
// the clock and controller FPGAs.
#include <cstdint>
#include <cstdlib>

#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "quelt/backend.h"
#include "vextrel/clock.h"
#include "vextrel/errors.h"

using namespace ctrlfpga;

namespace {

// A clock's measurement block: the FPGA holding it and its configuration register (the result
// register follows it).
struct Block {
    quelt_module* fpga;
    uint16_t cfg;
};

Block block_of(const vextrel_motherboard& mb, int clock) {
    if (second_generation(mb)) {
        static const uint16_t bases[8] = {0, 16, 32, 48, 0, 16, 32, 48};
        return {clock < 4 ? mb.clk01 : mb.clk23, static_cast<uint16_t>(bases[clock] + 3)};
    }
    static const uint16_t bases[8] = {16, 32, 16, 32, 20, 36, 2, 18};
    quelt_module* const fpgas[4] = {mb.clk01, mb.clk23, mb.clk45, mb.clk67};
    return {fpgas[clock / 2], static_cast<uint16_t>(bases[clock] + 3)};
}

uint16_t gate_of(const vextrel_handle* h) {
    return h->simulation ? VEXTREL_MEASURE_GATE_SIMULATION : VEXTREL_MEASURE_GATE;
}

// A 16-bit count behind the short simulation gate can exceed 32 bits of Hz; it saturates.
uint32_t hz_of(const vextrel_handle* h, uint32_t count) {
    const uint64_t hz = uint64_t{100000000u / gate_of(h)} * count;
    return hz > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(hz);
}

// Opens the gate of the counter at `cfg` and waits until the FPGA reports it closed. The gate
// lasts 100 microseconds, so the first polls go back to back and later ones a millisecond apart.
int32_t run_gate(vextrel_handle* h, quelt_module* fpga, uint16_t cfg) {
    int32_t status = write_reg(fpga, cfg, gate_of(h));
    if (status != E_VEXTREL_OK) return status;
    for (int poll = 0; poll < VEXTREL_MEASURE_GATE_POLLS; ++poll) {
        uint16_t open = 0;
        if ((status = read_reg(fpga, cfg, &open)) != E_VEXTREL_OK) return status;
        if (open == 0) return E_VEXTREL_OK;
        if (poll >= 10) quelt_backend_usleep(h->domain, 1000);
    }
    VEXTREL_ERROR("Frequency counter at register %d did not finish\n", cfg);
    return E_VEXTREL_TIMEOUT;
}

int32_t count_clock(vextrel_handle* h, Block b, uint16_t* count) {
    int32_t status = write_reg_noack(b.fpga, static_cast<uint16_t>(b.cfg + 1), 0);
    if (status == E_VEXTREL_OK) status = run_gate(h, b.fpga, b.cfg);
    if (status == E_VEXTREL_OK) status = read_reg(b.fpga, static_cast<uint16_t>(b.cfg + 1), count);
    return status;
}

int32_t count_extclk_first_generation(vextrel_handle* h, quelt_module* ctrl, int input,
                                      uint16_t* count) {
    int32_t status = write_reg(ctrl, kRegExtConfig, 0);
    if (status == E_VEXTREL_OK) status = run_gate(h, ctrl, kRegExtConfig);
    if (status == E_VEXTREL_OK)
        status = read_reg(ctrl, static_cast<uint16_t>(kRegExtResult + input), count);
    return status;
}

// Takes counts with `count_once` until two in a row agree (one is enough in simulation) and
// leaves the last in *count. `unstable` is the INFO text for a disagreement, `what` and `id` name
// the clock in the error of one that never settles.
template <typename CountOnce>
int32_t settled_count(const vextrel_handle* h, CountOnce count_once, const char* unstable,
                      const char* what, int id, uint16_t* count) {
    for (int round = 0; round < VEXTREL_MEASURE_ROUNDS; ++round) {
        uint16_t first = 0;
        int32_t status = count_once(&first);
        if (status != E_VEXTREL_OK || h->simulation) {
            *count = first;
            return status;
        }
        if ((status = count_once(count)) != E_VEXTREL_OK) return status;
        if (vextrel_measure_counts_agree(first, *count)) return E_VEXTREL_OK;
        VEXTREL_INFO(unstable, id, static_cast<unsigned>(first), static_cast<unsigned>(*count));
    }
    VEXTREL_ERROR("%s #%d did not settle after %d measurements\n", what, id,
                  VEXTREL_MEASURE_ROUNDS * 2);
    return E_VEXTREL_TIMEOUT;
}

// Common argument checks; the index is checked before anything narrows it.
int32_t check_args(const vextrel_handle* h, int32_t mb, int32_t id, int32_t last,
                   const uint32_t* freq_hz) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
    if (freq_hz == nullptr) {
        VEXTREL_ERROR("clkfreq_Hz pointer not existing!\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (id < 0 || id > last) {
        VEXTREL_ERROR(last == 7 ? "Invalid clock #%d\n" : "EXTCLK input ID not in range 0 to 3",
                      id);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    return E_VEXTREL_OK;
}

// Second-generation boards report the input frequency of the generator the input feeds.
int32_t measure_extclk_second_generation(vextrel_handle* h, vextrel_motherboard& mb, int input,
                                         uint32_t* freq_hz) {
    int generator = -1;
    for (int c = 0; c < 8 && generator < 0; ++c)
        if (mb.extclk_of_clock[c] == input) generator = c;
    if (generator < 0) {
        VEXTREL_ERROR("desired EXTCLK is not placed on an internal clock");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    const auto reg = static_cast<uint16_t>(kRegGeneratorInput + generator);
    uint16_t count = 0;
    int32_t status = settled_count(
        h, [&](uint16_t* c) { return read_reg(mb.ctrl, reg, c); },
        "EXT_CLK #%d is unstable (%u Hz or %u Hz). Retrying.\n", "EXT_CLK", input, &count);
    if (status == E_VEXTREL_OK) *freq_hz = count * 16000u;
    return status;
}

}  // namespace

extern "C" {

int vextrel_measure_counts_agree(uint32_t first, uint32_t second) {
    // |first / second - 1| <= 0.01 without dividing, so a zero count cannot divide by zero.
    const uint64_t diff = first > second ? first - second : second - first;
    return diff * 100 <= second;
}

int32_t __vextrel_acm_measure_clock(vextrel_handle* h, int32_t mb, int32_t clock,
                                    uint32_t* freq_hz) {
    int32_t status = check_args(h, mb, clock, 7, freq_hz);
    if (status != E_VEXTREL_OK) return status;
    const Block b = block_of(h->mb[mb], clock);
    VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK, "Measuring clock #%d: cfgclk_addr=%d, extclk_addr=%d\n",
                  clock, b.cfg, b.cfg + 1);
    uint16_t count = 0;
    status = settled_count(
        h, [&](uint16_t* c) { return count_clock(h, b, c); },
        "Clock #%d is unstable (%u Hz or %u Hz). Retrying.\n", "Clock", clock, &count);
    if (status == E_VEXTREL_OK) *freq_hz = hz_of(h, count);
    return status;
}

int32_t __vextrel_acm_measure_extclk(vextrel_handle* h, int32_t mb, int32_t extclk,
                                     uint32_t* freq_hz) {
    int32_t status = check_args(h, mb, extclk, 3, freq_hz);
    if (status != E_VEXTREL_OK) return status;
    vextrel_motherboard& board = h->mb[mb];
    if (second_generation(board))
        return measure_extclk_second_generation(h, board, extclk, freq_hz);
    uint16_t count = 0;
    status = settled_count(
        h, [&](uint16_t* c) { return count_extclk_first_generation(h, board.ctrl, extclk, c); },
        "EXT_CLK #%d is unstable (%u Hz or %u Hz). Retrying.\n", "EXT_CLK", extclk, &count);
    if (status == E_VEXTREL_OK) *freq_hz = hz_of(h, count);
    return status;
}
}
