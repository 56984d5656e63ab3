// The public measurement operations: the inner ones under the system resource lock.
#include "motherboard/ctrlfpga_locked.h"
#include "vextrel/clock.h"

extern "C" {

int32_t vextrel_acm_measure_clock(vextrel_handle* h, int32_t mb, int32_t clock, uint32_t* freq_hz) {
    return ctrlfpga::locked(h, [&] { return __vextrel_acm_measure_clock(h, mb, clock, freq_hz); });
}

int32_t vextrel_acm_measure_extclk(vextrel_handle* h, int32_t mb, int32_t extclk,
                                   uint32_t* freq_hz) {
    return ctrlfpga::locked(h,
                            [&] { return __vextrel_acm_measure_extclk(h, mb, extclk, freq_hz); });
}
}
