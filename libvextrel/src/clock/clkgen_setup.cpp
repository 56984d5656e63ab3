// Generator set-up: the reference, the range checks, and the programming of either generation.
#include "clock/clkgen_internal.h"
#include "clock/crossbar.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/mmcm.h"

using namespace ctrlfpga;

namespace {

// The external clock measurement reports this value when no clock arrives; external_reference
// treats exactly this value as a missing clock and any other value as a measurement.
constexpr uint32_t kNoClockHz = 655350000u;  // full-scale count: nothing at the input

// One generator reference: its frequency, the first generation's select code and the second
// generation's crossbar input. Local sources take these from kLocal, external ones from
// external_reference.
struct Reference {
    uint32_t hz;
    uint16_t select;  // first generation
    uint8_t input;    // second generation crossbar input
};

// Local oscillators by source ID.
constexpr Reference kLocal[3] = {{125000000u, 0, 7}, {18432000u, 2, 5}, {60000000u, 1, 6}};

// Takes uint64_t so that VCO and output products fit; used only for log lines.
double mhz(uint64_t hz) {
    return static_cast<double>(hz) / 1e6;
}

// External clock n (0..3, from sources 3..6) is routed to the generator before measuring on
// second-generation boards, and the board records n as the external clock of `clock` even if the
// measurement then fails.
int32_t external_reference(vextrel_handle* h, int32_t mb, int32_t clock, int n, Reference* ref) {
    vextrel_motherboard& board = h->mb[mb];
    if (second_generation(board)) {
        const int32_t s =
            clockmgmt::crossbar_set(h, mb, clockmgmt::kBusReference, 0, static_cast<uint8_t>(n),
                                    static_cast<uint8_t>(clock));
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Could not set SN65LVCP408 for CTRL FPGA!\n");
            return s;
        }
    }
    board.extclk_of_clock[clock] = static_cast<uint8_t>(n);
    uint32_t hz = 0;
    const int32_t s = __vextrel_acm_measure_extclk(h, mb, n, &hz);
    if (s != E_VEXTREL_OK) return s;
    if (hz == kNoClockHz) {
        VEXTREL_ERROR(
            "No clock on EXT_CLK #%d detected. Please check cable connection and I/O "
            "standard.\n",
            n);
        return E_VEXTREL_WRONG_CLOCKFREQUENCY;
    }
    *ref = {hz, static_cast<uint16_t>(4 + n), static_cast<uint8_t>(n)};
    return E_VEXTREL_OK;
}

// All limits are inclusive. For example, an 18.432 MHz reference passes the VCO check only with
// multipliers 33..64 (608.256 to 1179.648 MHz), and a 125 MHz reference only with 5..9 (625 to
// 1125 MHz).
int32_t check_ranges(int32_t clock, int n, uint32_t f, int32_t m, int32_t d) {
    if (f < 10000000u || f > 400000000u) {
        VEXTREL_ERROR(
            "EXT_CLK #%d frequency of %.2f MHz is unsupported. Supported range is 10...400 "
            "MHz\n",
            n, mhz(f));
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (m < 5 || m > 64) {
        VEXTREL_ERROR(
            "Clock #%d has an illegal multiplier value of %d. Supported range is 5 to 64\n", clock,
            m);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (int32_t s = clockmgmt::check_divider(clock, d); s != E_VEXTREL_OK) return s;
    // Widened to 64 bits because 400 MHz times 64 is 25.6 GHz, which is beyond uint32_t.
    const uint64_t vco = uint64_t{f} * static_cast<uint64_t>(m);
    if (vco < 600000000u || vco > 1200000000u) {
        VEXTREL_ERROR(
            "Clock #%d has a VCO clock frequency of %.2f MHz. Supported range is 600....1200 "
            "MHz.\n",
            clock, mhz(vco));
        return E_VEXTREL_WRONG_PARAMETER;
    }
    return E_VEXTREL_OK;
}

// First generation: builds a reconfiguration sequence for port addresses starting at clock * 1024,
// writes it step by step and waits for lock; phase and duty reach only this generation.
int32_t program_first_generation(vextrel_handle* h, int32_t mb, int32_t clock, const Reference& ref,
                                 int32_t m, int32_t d, int32_t phase, int32_t duty) {
    // Only output 0 gets the divider, duty and phase, and the remaining outputs are
    // zero-initialised.
    vextrel_drp_counter outputs[VEXTREL_DRP_OUTPUTS] = {{d, duty, phase}};
    vextrel_drp_step steps[VEXTREL_DRP_STEPS];
    int32_t s = vextrel_drp_sequence_create(static_cast<uint16_t>(clock * 1024), ref.select,
                                            outputs, m, steps);
    if (s != E_QUELT_OK) return s;
    // A 100 ms pause between building the sequence and the first write to the controller.
    clockmgmt::wait_ms(h, 100);
    // Each step goes out as three consecutive words from kRegDrpAddress (address, mask, value);
    // the first failed write stops the sequence part-way and returns its status.
    for (const vextrel_drp_step& step : steps) {
        const uint16_t words[3] = {step.address, step.mask, step.value};
        s = quelt_regif_write_16(h->mb[mb].ctrl, clockmgmt::kRegDrpAddress, 3, words);
        if (s != E_QUELT_OK) return s;
    }
    // The sequence ends by releasing the generator; a generator that then never locks would
    // leave its clock dead while the set-up reports success, wherever its lock can be read.
    return clockmgmt::wait_for_lock(h, mb, clock);
}

}  // namespace

namespace clockmgmt {

int32_t check_divider(int32_t clock, int32_t divide) {
    if (divide >= 1 && divide <= 128) return E_VEXTREL_OK;
    VEXTREL_ERROR("Clock #%d has an illegal divider value of %d. Supported range is 1 to 128\n",
                  clock, divide);
    return E_VEXTREL_WRONG_PARAMETER;
}

}  // namespace clockmgmt

extern "C" {

// Takes no resource lock, and vextrel_acm_setup_clkgen wraps it in locked. Sources 0..2 are the
// local oscillators and 3..6 external clocks 0..3; after the range checks the board's generation
// picks the programming path.
int32_t __vextrel_acm_setup_clkgen(vextrel_handle* h, int32_t mb, int32_t clock, int32_t source,
                                   int32_t multiply, int32_t divide, int32_t phase, int32_t duty) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
    if (clock <= 0 || clock > 7) {
        VEXTREL_ERROR("Clock #%d cannot be configured!\n", clock);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    Reference ref{};
    int n = 0;
    if (source >= 0 && source <= 2) {
        ref = kLocal[source];
    } else if (source >= 3 && source <= 6) {
        n = source - 3;
        const int32_t s = external_reference(h, mb, clock, n, &ref);
        if (s != E_VEXTREL_OK) return s;
    } else {
        VEXTREL_ERROR("Clock #%d has an illegal source ID %d\n", clock, source);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    VEXTREL_INFO("      generator input clock frequency is %d Hz (%.2f MHz)\n",
                 static_cast<int>(ref.hz), mhz(ref.hz));
    // Checked only once the reference is known, so an external source is routed and measured even
    // when the factors then turn out illegal.
    int32_t s = check_ranges(clock, n, ref.hz, multiply, divide);
    if (s != E_VEXTREL_OK) return s;
    if (second_generation(h->mb[mb]))
        s = clockmgmt::program_generator_second_generation(h, mb, clock, ref.input, ref.hz,
                                                           multiply, divide);
    else
        s = program_first_generation(h, mb, clock, ref, multiply, divide, phase, duty);
    if (s != E_VEXTREL_OK) return s;
    // The logged output is the integer product truncated by the division: 125 MHz × 8 / 3 logs
    // 333333333 Hz.
    const uint64_t out =
        uint64_t{ref.hz} * static_cast<uint64_t>(multiply) / static_cast<uint64_t>(divide);
    VEXTREL_INFO("      generated clock frequency of clk_%d is %d Hz (%.2f MHz)\n", clock,
                 static_cast<int>(out), mhz(out));
    return E_VEXTREL_OK;
}
}
