// The I2C power query and the forms of the status queries that take the resource lock.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "motherboard/status_internal.h"
#include "vextrel/errors.h"

extern "C" {

// Unlocked inner form. *on is cleared before validation, so it reads 0 on every later failure; on
// success it takes bit 1 of the controller status register, for example 0x0002 gives 1. An invalid
// index is reported under the name vextrel_get_mb_status.
int32_t __vextrel_get_i2c_power_status(vextrel_handle* system, int32_t mb, int32_t* on) {
    if (!system || !on) return E_VEXTREL_MISSING_HANDLE;
    *on = 0;
    if (!vextrel_status::valid_index(system, mb, "vextrel_get_mb_status")) {
        return E_VEXTREL_WRONG_PARAMETER;
    }
    uint16_t value = 0;
    int32_t s = vextrel_status::read_register(system->mb[mb].ctrl, vextrel_status::kCtrlRegStatus,
                                              &value, false);
    if (s == E_VEXTREL_OK) *on = (value >> 1) & 1;
    return s;
}

// Runs the inner form under the system resource lock, with the same results.
int32_t vextrel_get_i2c_power_status(vextrel_handle* system, int32_t mb, int32_t* on) {
    return ctrlfpga::locked(system, [&] { return __vextrel_get_i2c_power_status(system, mb, on); });
}

int32_t vextrel_get_mb_status(vextrel_handle* system, int32_t mb, vextrel_mb_status* status) {
    return ctrlfpga::locked(system, [&] { return __vextrel_get_mb_status(system, mb, status); });
}

}  // extern "C"
