// The public generator and multiplexer operations: the inner ones under the resource lock.
#include "motherboard/ctrlfpga_locked.h"
#include "vextrel/clock_mgmt.h"

using ctrlfpga::locked;

extern "C" {

// Each entry below hands its __ counterpart to locked as a lambda that captures the arguments by
// reference, and returns locked's result; __vextrel_acm_setup_clkgen and the multiplexer set-ups
// take no lock of their own.
int32_t vextrel_acm_setup_clkgen(vextrel_handle* h, int32_t mb, int32_t clock, int32_t source,
                                 int32_t multiply, int32_t divide, int32_t phase, int32_t duty) {
    return locked(h, [&] {
        return __vextrel_acm_setup_clkgen(h, mb, clock, source, multiply, divide, phase, duty);
    });
}

// Clock and sync multiplexers both go through set_mux in clock_mux.cpp, differing only in the
// messages and registers chosen there.
int32_t vextrel_acm_setup_clkmux(vextrel_handle* h, int32_t mb, int32_t clock, int32_t source) {
    return locked(h, [&] { return __vextrel_acm_setup_clkmux(h, mb, clock, source); });
}

int32_t vextrel_acm_setup_syncmux(vextrel_handle* h, int32_t mb, int32_t sync, int32_t source) {
    return locked(h, [&] { return __vextrel_acm_setup_syncmux(h, mb, sync, source); });
}

int32_t vextrel_acm_setup_syncgen(vextrel_handle* h, int32_t mb, int32_t generator, int32_t strobe1,
                                  int32_t strobe2, uint16_t pause) {
    return locked(
        h, [&] { return __vextrel_acm_setup_syncgen(h, mb, generator, strobe1, strobe2, pause); });
}

int32_t vextrel_acm_sync_event_mask(vextrel_handle* h, int32_t mb, int32_t clock, int32_t event,
                                    int32_t mask, int32_t flag) {
    return locked(h,
                  [&] { return __vextrel_acm_sync_event_mask(h, mb, clock, event, mask, flag); });
}
}
