// The motherboard status report: controller bits common to every board, then the part of the
// board's generation.
#include <cstring>

#include "core/log_macros.h"
#include "motherboard/status_internal.h"
#include "quelt/regif.h"
#include "vextrel/errors.h"

namespace vextrel_status {

// Accepts only 0 <= mb < mb_count, so -1 and mb_count itself both fail; `caller` names the public
// function in the error text so the log points at the entry the user called.
bool valid_index(const vextrel_handle* system, int32_t mb, const char* caller) {
    if (mb >= 0 && mb < system->mb_count) return true;
    VEXTREL_ERROR(
        "Invalid parameter for %s(): The requested motherboard %i does not exists in the "
        "current system\n",
        caller, mb);
    return false;
}

// Reads one 16-bit register (count 1) of `module`. On failure it logs at critical level, adding
// the status name only when `with_name` is set, and returns the status unchanged.
int32_t read_register(quelt_module* module, uint16_t reg, uint16_t* value, bool with_name) {
    int32_t status = quelt_regif_read_16(module, reg, 1, value);
    if (status == E_VEXTREL_OK) return status;
    if (with_name) {
        VEXTREL_CRITICAL("Failed to access system register - %s\n", vextrel_error_name(status));
    } else {
        VEXTREL_CRITICAL("Failed to access system register\n");
    }
    return status;
}

}  // namespace vextrel_status

namespace {

using namespace vextrel_status;

// The modules the report of this board's generation reads.
bool modules_ready(const vextrel_motherboard& mb) {
    if (!mb.ctrl) return false;
    // SLT1 boards need only the controller; SLT4-R3 boards also need the management modules; every
    // other type needs the three clock modules and the management modules as well.
    if (mb.type == VEXTREL_MB_SLT1) return true;
    if (mb.type == VEXTREL_MB_SLT4_R3) return mgmt_ready(mb);
    return mb.clk01 && mb.clk23 && mb.clk45 && mgmt_ready(mb);
}

// Bit 1 becomes i2c_power and bit 2 ctrl_bit2. Bit 0 goes to site_bits[0] on SLT1 and to ctrl_bit0
// on other types; for example, 0x5 gives i2c_power 0, ctrl_bit2 1 and a bit-0 value of 1.
int32_t read_controller_bits(vextrel_motherboard* mb, vextrel_mb_status* status) {
    uint16_t value = 0;
    // Only SLT4-R3 boards put the error name into the failed-read log line.
    const bool r3 = mb->type == VEXTREL_MB_SLT4_R3;
    int32_t s = read_register(mb->ctrl, kCtrlRegStatus, &value, r3);
    if (s != E_VEXTREL_OK) return s;
    status->i2c_power = (value >> 1) & 1;
    status->ctrl_bit2 = (value >> 2) & 1;
    if (mb->type == VEXTREL_MB_SLT1) {
        status->site_bits[0] = value & 1;
    } else {
        status->ctrl_bit0 = value & 1;
    }
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

// The handle, index and module checks all run before `status` is written, so on those errors the
// caller's record keeps what it held.
int32_t __vextrel_get_mb_status(vextrel_handle* system, int32_t index, vextrel_mb_status* status) {
    if (!system || !status) return E_VEXTREL_MISSING_HANDLE;
    if (!valid_index(system, index, "vextrel_get_mb_status")) return E_VEXTREL_WRONG_PARAMETER;
    vextrel_motherboard* mb = &system->mb[index];
    if (!modules_ready(*mb)) {
        VEXTREL_ERROR("Status of motherboard_%d is not available: its modules are not set up\n",
                      index + 1);
        return E_VEXTREL_MISSING_HANDLE;
    }
    // Zeroing first means every field the board's reader does not set, or has not reached before
    // it fails, reads as 0.
    std::memset(status, 0, sizeof *status);
    // is_general is 1 only for plain SLT4; SLT1 and SLT4-R3 get 0.
    status->is_general = mb->type == VEXTREL_MB_SLT4 ? 1 : 0;
    status->mb_type = static_cast<uint32_t>(mb->type);
    int32_t s = read_controller_bits(mb, status);
    if (s != E_VEXTREL_OK) return s;
    // The common controller bits are read before the generation's own reader runs; any type other
    // than SLT1 and SLT4-R3 goes to read_general.
    if (mb->type == VEXTREL_MB_SLT1) return read_slt1(mb, status);
    if (mb->type == VEXTREL_MB_SLT4_R3) return read_slt4_r3(mb, status);
    return read_general(mb, status);
}

}  // extern "C"
