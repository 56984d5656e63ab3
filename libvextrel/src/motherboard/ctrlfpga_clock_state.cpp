// The state of a clock generator: reported by the controller FPGA, or on older controller
// revisions inferred from the clock mux and a frequency measurement.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock.h"
#include "vextrel/ctrlfpga.h"

using namespace ctrlfpga;

namespace {

// Only this mux value leads to a measurement; any other value is reported as off.
constexpr uint16_t kMuxOwnGenerator = 2;
// A measured frequency of 1000 Hz counts as running, while 999 Hz counts as off.
constexpr uint32_t kRunningHz = 1000;

// The status is returned unchanged, so callers can log and return it in one step.
int32_t state_failure(const char* what, int32_t status) {
    VEXTREL_ERROR(what, vextrel_error_name(status));
    return status;
}

// *state is set to off before measuring, so if the measurement fails the state still reads off.
// The unlocked measurement is used because the public entry point has already taken the lock.
int32_t state_from_mux(vextrel_handle* h, int32_t mb, int32_t clock, uint8_t* state) {
    uint16_t mux = 0;
    int32_t status =
        read_reg(h->mb[mb].clk01, static_cast<uint16_t>(kClkRegMuxFirst + clock), &mux);
    if (status != E_VEXTREL_OK)
        return state_failure("Failed to access clock mux settings: %s\n", status);
    *state = VEXTREL_CLOCK_OFF;
    if (mux != kMuxOwnGenerator) return E_VEXTREL_OK;
    uint32_t hz = 0;
    if ((status = __vextrel_acm_measure_clock(h, mb, clock, &hz)) != E_VEXTREL_OK) return status;
    *state = hz >= kRunningHz ? VEXTREL_CLOCK_RUNNING : VEXTREL_CLOCK_OFF;
    return E_VEXTREL_OK;
}

}  // namespace

namespace ctrlfpga {

bool controller_reports_clock_state(const vextrel_handle* h, const vextrel_motherboard& mb) {
    // Controller revisions above 461 report the state of a selected clock.
    return mb.ctrl_rev > 461 || h->simulation;
}

}  // namespace ctrlfpga

extern "C" {

int32_t __vextrel_acm_get_clock_state(vextrel_handle* h, int32_t mb, int32_t clock,
                                      uint8_t* state) {
    if (state == nullptr || !mb_in_range(h, mb) || clock < 0 || clock >= 8)
        return E_VEXTREL_WRONG_PARAMETER;
    // Clock 0 is answered without touching the hardware.
    if (clock == 0) {
        *state = VEXTREL_CLOCK_RUNNING;  // the reference clock always runs
        return E_VEXTREL_OK;
    }
    const vextrel_motherboard& board = h->mb[mb];
    const char* const failed = "Failed to access Clock Generator state register: %s\n";
    uint16_t v = 0;
    // One register holds a bit per clock. For example, v = 0b0110 gives state 1 for clock 2 and 0
    // for clock 3.
    if (second_generation(board)) {
        int32_t status = read_reg(board.ctrl, kRegClockState, &v);
        if (status != E_VEXTREL_OK) return state_failure(failed, status);
        *state = (v >> clock) & 1;
        return E_VEXTREL_OK;
    }
    if (controller_reports_clock_state(h, board)) {
        // The clock is selected by writing clock * 1024, so clock 3 writes 0x0C00, and only then
        // is the selected state read. Bit 15 means in reset; otherwise bit 14 is stored as the
        // state.
        int32_t status =
            write_reg_noack(board.ctrl, kRegClockState, static_cast<uint16_t>(clock * 1024));
        if (status == E_VEXTREL_OK) status = read_reg(board.ctrl, kRegSelectedState, &v);
        if (status != E_VEXTREL_OK) return state_failure(failed, status);
        *state = (v & 0x8000) ? VEXTREL_CLOCK_IN_RESET : (v >> 14) & 1;
        return E_VEXTREL_OK;
    }
    return state_from_mux(h, mb, clock, state);
}

int32_t vextrel_acm_get_clock_state(vextrel_handle* h, int32_t mb, int32_t clock, uint8_t* state) {
    // Bad arguments return before the lock is taken. The inner function repeats the checks for
    // callers that reach it directly.
    if (state == nullptr || !mb_in_range(h, mb) || clock < 0 || clock >= 8)
        return E_VEXTREL_WRONG_PARAMETER;
    return locked(h, [&] { return __vextrel_acm_get_clock_state(h, mb, clock, state); });
}
}
