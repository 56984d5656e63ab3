// Second-generation generators: programmed through the AXI window, reset, and confirmed by the
// controller's measurements of their input and output frequencies.
#include <cmath>

#include "clock/clkgen_internal.h"
#include "clock/clock_log.h"
#include "clock/crossbar.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock_mgmt.h"

using namespace ctrlfpga;

namespace {

// Each call of configure_with_retries makes at most this many routing-and-programming attempts;
// the rounds of the set-up around it are bounded separately by kMissesToFail.
constexpr int kConfigureAttempts = 5;
// Crossbar input that is routed when the default configuration is loaded, both between failed
// attempts and through vextrel_acm_default_clkgen.
constexpr uint8_t kDefaultInput = 5;
// The controller's frequency registers count in steps of 1/62.5 MHz, that is 16 kHz, so a count of
// 6250 reads as 100.000 MHz.
constexpr double kCountsPerMhz = 62.5;
// Largest accepted gap in MHz between the measured and the expected frequency, so a 100 MHz target
// passes anywhere from 99.95 to 100.05 MHz.
constexpr double kTolerance = 0.05;
constexpr const char* kSetup = "__vextrel_acm_setup_clkgen";

// It is called again before every programming attempt, so each retry starts from a freshly set
// route of the reference bus to generator `clock`.
int32_t route_reference(vextrel_handle* h, int32_t mb, int32_t clock, uint8_t input) {
    const int32_t s = clockmgmt::crossbar_set(h, mb, clockmgmt::kBusReference, 0, input,
                                              static_cast<uint8_t>(clock));
    if (s != E_VEXTREL_OK) VEXTREL_ERROR("Could not set SN65LVCP408 for CTRL FPGA!\n");
    return s;
}

// Routes and programs; a failing programming loads the default and tries again. After the
// last attempt the set-up goes on whatever it gave, as the measurements decide.
int32_t configure_with_retries(vextrel_handle* h, int32_t mb, int32_t clock, uint8_t input,
                               int32_t m, int32_t d) {
    for (int attempt = 0; attempt < kConfigureAttempts; ++attempt) {
        int32_t s = route_reference(h, mb, clock, input);
        if (s != E_VEXTREL_OK) return s;
        // A successful programming ends the attempts at once; otherwise the default configuration
        // is loaded before the next attempt, and a failure there is only logged.
        if (ConfigureMBClock(m, d, clock, h->mb[mb].axi) == E_QUELT_OK) return E_VEXTREL_OK;
        VEXTREL_CLOCK_DEBUG_AS(
            kSetup,
            "MMCM Configuration of clock %d went wrong... retrying (after loading "
            "default clock configuration)!\n",
            clock);
        if (vextrel_acm_default_clkgen(h, mb, clock) != E_VEXTREL_OK)
            VEXTREL_CLOCK_DEBUG_AS(kSetup, "MMCM default configuration of clock %d went wrong\n",
                                   clock);
    }
    // Reached only when all five programming attempts failed; the caller still resets the
    // generator and lets the frequency checks decide.
    return E_VEXTREL_OK;
}

// Reads the controller's count in register `reg` and converts it to MHz; a failed read is logged
// and returned with *value left untouched.
int32_t measured_mhz(vextrel_handle* h, int32_t mb, uint16_t reg, double* value) {
    uint16_t count = 0;
    const int32_t s = read_reg(h->mb[mb].ctrl, reg, &count);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Could not access clock measurement data!\n");
        return s;
    }
    *value = count / kCountsPerMhz;
    return E_VEXTREL_OK;
}

// One of the two measurements that confirm a generator, and how its misses are reported.
struct Check {
    uint16_t reg;
    const char* ok;
    const char* miss;
    const char* failed;
    int warn_from;    // misses from which each miss is a WARNING
    int repeat_from;  // misses from which the WARNING comes twice
};

// Input misses warn from the first miss on, and from the sixth miss on each miss warns twice.
const Check kInputCheck = {
    clockmgmt::kRegInputFreq,
    " GEN2 input clock measured freq %7.3fMHz == expected %7.3fMHz. ....OK \n",
    "      GEN2 input clock measured freq %7.3fMHz != expected %7.3fMHz. Retrying... \n",
    "      GEN2 input clock  not able to generate input requested frequency %7.3fMHz... \n",
    1,
    6};
// Output misses stay silent for the first five rounds, and because repeat_from lies beyond
// kMissesToFail an output miss never warns twice.
const Check kOutputCheck = {
    clockmgmt::kRegOutputFreq,
    " GEN2 clock generator measured freq %7.3fMHz == expected %7.3fMHz. ....OK \n",
    "      GEN2 clock generator measured freq %7.3fMHz != expected %7.3fMHz. Retrying... \n",
    "      GEN2 clock generator not able to generate requested frequency %7.3fMHz... \n",
    6,
    1000};
// Either measurement missing for the 11th time ends the set-up with E_VEXTREL_INTERNAL_ERROR;
// every unconfirmed measurement gains one miss per round, so the set-up runs at most 11 rounds.
constexpr int kMissesToFail = 11;

// A measurement still to be confirmed and its misses over the rounds of one set-up.
struct Pending {
    const Check& check;
    double expected;
    bool confirmed = false;
    int misses = 0;
};

// A measurement is read once per round until confirmed and never again afterwards, even though
// each later round reprograms and resets the generator.
int32_t confirm(vextrel_handle* h, int32_t mb, int32_t clock, Pending& p) {
    if (p.confirmed) return E_VEXTREL_OK;
    double measured = 0;
    int32_t s = measured_mhz(h, mb, static_cast<uint16_t>(p.check.reg + clock), &measured);
    if (s != E_VEXTREL_OK) return s;
    if (std::fabs(measured - p.expected) <= kTolerance) {
        VEXTREL_CLOCK_DEBUG_AS(kSetup, p.check.ok, measured, p.expected);
        p.confirmed = true;
        return E_VEXTREL_OK;
    }
    // Misses count across rounds: for the input check, the 6th miss logs two warnings, and the
    // 11th logs two warnings and then the error and fails.
    ++p.misses;
    if (p.misses >= p.check.warn_from) VEXTREL_WARNING(p.check.miss, measured, p.expected);
    if (p.misses >= p.check.repeat_from) VEXTREL_WARNING(p.check.miss, measured, p.expected);
    if (p.misses >= kMissesToFail) {
        VEXTREL_ERROR(p.check.failed, p.expected);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

}  // namespace

namespace clockmgmt {

int32_t program_generator_second_generation(vextrel_handle* h, int32_t mb, int32_t clock,
                                            uint8_t input, uint32_t ref_hz, int32_t multiply,
                                            int32_t divide) {
    // Crossbar inputs run 0..7, and wider values are refused before anything is touched.
    if (input > 7) {
        VEXTREL_ERROR("Maximum number of clkgen source exceeded!\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    const double in_mhz = ref_hz / 1e6;
    Pending in{kInputCheck, in_mhz};
    // Expected output in MHz, computed in double so that ref_hz * multiply cannot overflow: 125
    // MHz with multiply 8 and divide 10 expects 100.0 MHz.
    Pending out{kOutputCheck, static_cast<double>(ref_hz) * multiply / divide / 1e6};
    // The input is checked before the output, so an input failure returns before the output is
    // measured in that round.
    while (!in.confirmed || !out.confirmed) {
        int32_t s = configure_with_retries(h, mb, clock, input, multiply, divide);
        if (s != E_VEXTREL_OK) return s;
        wait_ms(h, 50);
        if ((s = ResetMBClock(clock, h->mb[mb].axi)) != E_QUELT_OK) {
            VEXTREL_ERROR("MMCM Reset of clock %d went wrong!\n", clock);
            return s;
        }
        // A generator that never locks ends the set-up with wait_for_lock's status and leaves the
        // miss counters unchanged.
        if ((s = wait_for_lock(h, mb, clock)) != E_VEXTREL_OK) return s;
        wait_ms(h, 50);
        if ((s = confirm(h, mb, clock, in)) != E_VEXTREL_OK) return s;
        if ((s = confirm(h, mb, clock, out)) != E_VEXTREL_OK) return s;
    }
    VEXTREL_INFO("      GEN2 generator input clock frequency is %d Hz (%.2f MHz)\n",
                 static_cast<int>(ref_hz), in_mhz);
    return E_VEXTREL_OK;
}

}  // namespace clockmgmt

extern "C" {

// Loads a fixed configuration of multiplier 55 and divider 10 from crossbar input 5 and resets the
// generator, with no wait for lock and no measurement; configure_with_retries calls it between
// attempts.
int32_t vextrel_acm_default_clkgen(vextrel_handle* h, int32_t mb, int32_t clock) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
    // Clock 0 is refused here, as it is in __vextrel_acm_setup_clkgen.
    if (clock < 1 || clock > 7) {
        VEXTREL_ERROR("Clock #%d cannot be configured!\n", clock);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    int32_t s = route_reference(h, mb, clock, kDefaultInput);
    if (s != E_VEXTREL_OK) return s;
    if ((s = ConfigureMBClock(55, 10, clock, h->mb[mb].axi)) != E_QUELT_OK) {
        VEXTREL_ERROR("Configuration of clock %d went wrong!\n", clock);
        return s;
    }
    // The pause between programming and reset is 10 ms here, against the 50 ms the full set-up
    // waits.
    clockmgmt::wait_ms(h, 10);
    if ((s = ResetMBClock(clock, h->mb[mb].axi)) != E_QUELT_OK) {
        VEXTREL_ERROR("MMCM Reset of clock %d went wrong!\n", clock);
        return s;
    }
    return E_VEXTREL_OK;
}
}
