// The wait for a freshly programmed generator to lock, bounded so that a generator that never
// locks ends the set-up instead of holding the system lock for ever. A first-generation
// generator whose lock cannot be read is left as programmed.
#include "clock/clkgen_internal.h"
#include "clock/crossbar.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/ctrlfpga.h"

using namespace ctrlfpga;

namespace {

constexpr uint16_t kMuxOwnGenerator = 2;  // clock FPGA 01 mux value: the clock's own generator

// Second generation: the controller's lock flags.
int32_t lock_flag(vextrel_handle* h, int32_t mb, int32_t clock, bool* locked) {
    uint16_t flags = 0;
    const int32_t s = read_reg(h->mb[mb].ctrl, clockmgmt::kRegLockFlags, &flags);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Could not access clock lock data!\n");
        return s;
    }
    *locked = (flags >> clock & 1) != 0;
    return E_VEXTREL_OK;
}

// First generation: whether the clock's state tells the generator's lock. It does where the
// controller reports clock states, or where the clock multiplexer takes the generator, whose
// clock is then measured; otherwise the clock reads as off however the generator fares.
int32_t lock_readable(vextrel_handle* h, int32_t mb, int32_t clock, bool* readable) {
    *readable = controller_reports_clock_state(h, h->mb[mb]);
    if (*readable) return E_VEXTREL_OK;
    uint16_t mux = 0;
    const int32_t s =
        read_reg(h->mb[mb].clk01, static_cast<uint16_t>(kClkRegMuxFirst + clock), &mux);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to access clock mux settings: %s\n", vextrel_error_name(s));
        return s;
    }
    *readable = mux == kMuxOwnGenerator;
    return E_VEXTREL_OK;
}

// First generation: a released generator runs once it has locked.
int32_t running(vextrel_handle* h, int32_t mb, int32_t clock, bool* locked) {
    uint8_t state = VEXTREL_CLOCK_OFF;
    const int32_t s = __vextrel_acm_get_clock_state(h, mb, clock, &state);
    *locked = state == VEXTREL_CLOCK_RUNNING;
    return s;
}

}  // namespace

namespace clockmgmt {

int32_t wait_for_lock(vextrel_handle* h, int32_t mb, int32_t clock) {
    const bool second = second_generation(h->mb[mb]);
    if (!second) {
        bool readable = false;
        if (int32_t s = lock_readable(h, mb, clock, &readable); s != E_VEXTREL_OK || !readable)
            return s;
    }
    const auto probe = second ? lock_flag : running;
    for (int poll = 0; poll < VEXTREL_CLKGEN_LOCK_POLLS; ++poll) {
        bool locked = false;
        const int32_t s = probe(h, mb, clock, &locked);
        if (s != E_VEXTREL_OK) return s;
        if (locked) return E_VEXTREL_OK;
        wait_ms(h, 1);
    }
    VEXTREL_ERROR("Clock generator %d of motherboard_%d did not lock\n", clock, mb + 1);
    return E_QUELT_TIMEOUT;
}

}  // namespace clockmgmt
