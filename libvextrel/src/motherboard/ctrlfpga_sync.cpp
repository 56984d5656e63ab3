// Synchronisation events to the clock generators, sent only to a clock that runs.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/ctrlfpga.h"

using namespace ctrlfpga;

namespace {

// Hardware revisions 13 through 15 inclusive. For these, require_running_clock lets every clock
// pass without a state query.
bool is_slt1_revision(uint32_t hw_rev) {
    return hw_rev >= 13 && hw_rev <= 15;
}

// Used only for the message about a clock that is not running. Any state other than OFF or
// IN_RESET prints UNKNOWN.
const char* state_name(uint8_t state) {
    switch (state) {
        case VEXTREL_CLOCK_OFF:
            return "OFF";
        case VEXTREL_CLOCK_IN_RESET:
            return "RESET";
        default:
            return "UNKNOWN";
    }
}

}  // namespace

namespace ctrlfpga {

// Neither h nor mb is checked here, so the caller must have validated them, as
// __vextrel_acm_sync_event does. A failing state query returns its own status rather than
// E_VEXTREL_WRONG_CLOCKFREQUENCY.
int32_t require_running_clock(vextrel_handle* h, int32_t mb, int32_t clock) {
    // SLT1 controllers cannot tell the state of a clock.
    if (is_slt1_revision(h->mb[mb].hw_rev)) return E_VEXTREL_OK;
    uint8_t state = 0;
    int32_t status = __vextrel_acm_get_clock_state(h, mb, clock, &state);
    if (status != E_VEXTREL_OK) return status;
    if (state != VEXTREL_CLOCK_RUNNING) {
        VEXTREL_ERROR("Cannot send SYNC event because motherboard_%d.clock_%d is in state %s.\n",
                      mb + 1, clock, state_name(state));
        return E_VEXTREL_WRONG_CLOCKFREQUENCY;
    }
    return E_VEXTREL_OK;
}

}  // namespace ctrlfpga

extern "C" {

// Unlocked inner form. Each clock has its own sync register, two apart from kRegSyncFirst; for
// example, clock 3 writes event `code` to register 24 + 2·3 = 30. Nothing is written unless the
// clock is running.
int32_t __vextrel_acm_sync_event(vextrel_handle* h, uint16_t mb, uint8_t clock, uint8_t code) {
    if (h == nullptr || mb >= h->mb_count) return E_VEXTREL_MISSING_HANDLE;
    if (clock > 7) {
        VEXTREL_ERROR("Invalid clock #%d\n", clock);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    const vextrel_motherboard& board = h->mb[mb];
    if (int32_t status = require_running_clock(h, mb, clock); status != E_VEXTREL_OK) return status;
    const int32_t status =
        write_reg(board.ctrl, static_cast<uint16_t>(kRegSyncFirst + 2 * clock), code);
    if (status == E_VEXTREL_OK) VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK, "EVENT 0x%04x SENT\n", code);
    return status;
}

// Example: code 0x1FF is rejected here instead of being cut to 0xFF by the narrowing cast.
int32_t vextrel_acm_sync_event(vextrel_handle* h, int32_t mb, int32_t clock, int32_t code) {
    // Checked here, before the inner form narrows them.
    if (h == nullptr || mb < 0 || mb >= h->mb_count) return E_VEXTREL_MISSING_HANDLE;
    if (clock < 0 || clock > 7) {
        VEXTREL_ERROR("Invalid clock #%d\n", clock);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (code < 0 || code > 0xFF) {
        VEXTREL_ERROR("Invalid event code %d\n", code);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    return locked(h, [&] {
        return __vextrel_acm_sync_event(h, static_cast<uint16_t>(mb), static_cast<uint8_t>(clock),
                                        static_cast<uint8_t>(code));
    });
}
}
