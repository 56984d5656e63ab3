// Temperatures of the status report: the FPGA sensor and the clock network sensor, whose
// identity is checked before its reading is trusted.
#include "core/log_macros.h"
#include "motherboard/status_internal.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace vextrel_status {
namespace {

enum : uint8_t { kRegVendor = 6, kRegDevice = 7 };

// Reads one identity register of the clock network sensor and compares it with `expected`.
int32_t check_id(vextrel_motherboard* mb, uint8_t reg, uint16_t expected, const char* what) {
    uint16_t value = 0;
    int32_t s = i2c_read16(mb, kMbBus, VEXTREL_STATUS_DEV_CLOCK_TEMP, reg, &value);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to read %s ID of clk temperature monitor: %s\n", what,
                      vextrel_error_name(s));
        return s;
    }
    if (value == expected) return E_VEXTREL_OK;
    VEXTREL_ERROR(
        "Failed to access clock network temperature sensor: Invalid %s ID: 0x%04x (should be "
        "0x%04x)\n",
        what, value, expected);
    return E_VEXTREL_I2C_WRONG_PARAMETER;
}

int32_t check_clock_sensor(vextrel_motherboard* mb) {
    int32_t s = check_id(mb, kRegVendor, VEXTREL_CLOCK_TEMP_VENDOR, "vendor");
    return s != E_VEXTREL_OK ? s : check_id(mb, kRegDevice, VEXTREL_CLOCK_TEMP_DEVICE, "device");
}

}  // namespace

int32_t read_temperatures(vextrel_motherboard* mb, vextrel_mb_status* status) {
    int32_t fpga = 0;
    int32_t s = i2c_temp_read_ones(mb, kMbBus, VEXTREL_STATUS_DEV_FPGA_TEMP, &fpga);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to read FPGA temperature value: %s\n", vextrel_error_name(s));
        return s;
    }
    status->fpga_temperature = static_cast<uint32_t>(fpga);
    if ((s = check_clock_sensor(mb)) != E_VEXTREL_OK) return s;
    uint8_t clock = 0;
    s = i2c_read_temp13(mb, kMbBus, VEXTREL_STATUS_DEV_CLOCK_TEMP, &clock);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to read clock network temperature value: %s\n",
                      vextrel_error_name(s));
        return s;
    }
    status->clock_temperature = clock;
    return E_VEXTREL_OK;
}

}  // namespace vextrel_status
