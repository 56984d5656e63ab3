// Second-generation generators: programmed through the AXI window, reset, and confirmed by the
// controller's measurements of their input and output frequencies.
#include <cmath>

#include "clock/clkgen_internal.h"
#include "clock/crossbar.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock_mgmt.h"

using namespace ctrlfpga;

namespace {

constexpr int kConfigureAttempts = 5;
constexpr uint8_t kDefaultInput = 5;
constexpr double kCountsPerMhz = 62.5;
constexpr double kTolerance = 0.05;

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
        if (ConfigureMBClock(m, d, clock, h->mb[mb].axi) == E_QUELT_OK) return E_VEXTREL_OK;
        VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK,
                      "MMCM Configuration of clock %d went wrong... retrying (after loading "
                      "default clock configuration)!\n",
                      clock);
        if (vextrel_acm_default_clkgen(h, mb, clock) != E_VEXTREL_OK)
            VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK,
                          "MMCM default configuration of clock %d went wrong\n", clock);
    }
    return E_VEXTREL_OK;
}

int32_t wait_for_lock(vextrel_handle* h, int32_t mb, int32_t clock) {
    for (int poll = 0; poll < VEXTREL_CLKGEN_LOCK_POLLS; ++poll) {
        uint16_t flags = 0;
        const int32_t s = read_reg(h->mb[mb].ctrl, clockmgmt::kRegLockFlags, &flags);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Could not access clock lock data!\n");
            return s;
        }
        if (flags >> clock & 1) return E_VEXTREL_OK;
        clockmgmt::wait_ms(h, 1);
    }
    VEXTREL_ERROR("Clock generator %d of motherboard_%d did not lock\n", clock, mb + 1);
    return E_VEXTREL_TIMEOUT;
}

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

// Misses of each measurement over the rounds of one set-up.
struct Confirmation {
    bool input = false, output = false;
    int input_misses = 0, output_misses = 0;
};

int32_t confirm_input(vextrel_handle* h, int32_t mb, int32_t clock, double expected,
                      Confirmation& c) {
    double measured = 0;
    int32_t s =
        measured_mhz(h, mb, static_cast<uint16_t>(clockmgmt::kRegInputFreq + clock), &measured);
    if (s != E_VEXTREL_OK) return s;
    if (std::fabs(measured - expected) <= kTolerance) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK,
                      " GEN2 input clock measured freq %7.3fMHz == expected %7.3fMHz. ....OK \n",
                      measured, expected);
        c.input = true;
        return E_VEXTREL_OK;
    }
    ++c.input_misses;
    for (int i = 0; i < (c.input_misses > 5 ? 2 : 1); ++i)
        VEXTREL_WARNING(
            "      GEN2 input clock measured freq %7.3fMHz != expected %7.3fMHz. Retrying... \n",
            measured, expected);
    if (c.input_misses > 10) {
        VEXTREL_ERROR(
            "      GEN2 input clock  not able to generate input requested frequency %7.3fMHz... \n",
            expected);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

int32_t confirm_output(vextrel_handle* h, int32_t mb, int32_t clock, double expected,
                       Confirmation& c) {
    double measured = 0;
    int32_t s =
        measured_mhz(h, mb, static_cast<uint16_t>(clockmgmt::kRegOutputFreq + clock), &measured);
    if (s != E_VEXTREL_OK) return s;
    if (std::fabs(measured - expected) <= kTolerance) {
        VEXTREL_DEBUG(
            VEXTREL_DEBUG_CLOCK,
            " GEN2 clock generator measured freq %7.3fMHz == expected %7.3fMHz. ....OK \n",
            measured, expected);
        c.output = true;
        return E_VEXTREL_OK;
    }
    if (++c.output_misses > 5)
        VEXTREL_WARNING(
            "      GEN2 clock generator measured freq %7.3fMHz != expected %7.3fMHz. "
            "Retrying... \n",
            measured, expected);
    if (c.output_misses >= 11) {
        VEXTREL_ERROR(
            "      GEN2 clock generator not able to generate requested frequency %7.3fMHz... \n",
            expected);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

}  // namespace

namespace clockmgmt {

int32_t program_generator_second_generation(vextrel_handle* h, int32_t mb, int32_t clock,
                                            uint8_t input, uint32_t ref_hz, int32_t multiply,
                                            int32_t divide) {
    if (input > 7) {
        VEXTREL_ERROR("Maximum number of clkgen source exceeded!\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    const double in_mhz = ref_hz / 1e6;
    const double out_mhz = static_cast<double>(ref_hz) * multiply / divide / 1e6;
    Confirmation c;
    while (!c.input || !c.output) {
        int32_t s = configure_with_retries(h, mb, clock, input, multiply, divide);
        if (s != E_VEXTREL_OK) return s;
        wait_ms(h, 50);
        if ((s = ResetMBClock(clock, h->mb[mb].axi)) != E_QUELT_OK) {
            VEXTREL_ERROR("MMCM Reset of clock %d went wrong!\n", clock);
            return s;
        }
        if ((s = wait_for_lock(h, mb, clock)) != E_VEXTREL_OK) return s;
        wait_ms(h, 50);
        if (!c.input && (s = confirm_input(h, mb, clock, in_mhz, c)) != E_VEXTREL_OK) return s;
        if (!c.output && (s = confirm_output(h, mb, clock, out_mhz, c)) != E_VEXTREL_OK) return s;
    }
    VEXTREL_INFO("      GEN2 generator input clock frequency is %d Hz (%.2f MHz)\n",
                 static_cast<int>(ref_hz), in_mhz);
    return E_VEXTREL_OK;
}

}  // namespace clockmgmt

extern "C" {

int32_t vextrel_acm_default_clkgen(vextrel_handle* h, int32_t mb, int32_t clock) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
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
    clockmgmt::wait_ms(h, 10);
    if ((s = ResetMBClock(clock, h->mb[mb].axi)) != E_QUELT_OK) {
        VEXTREL_ERROR("MMCM Reset of clock %d went wrong!\n", clock);
        return s;
    }
    return E_VEXTREL_OK;
}
}
