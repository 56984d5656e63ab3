// Public device access by prompath, with the reserved device addresses refused before anything
// is sent, and the locked forms.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

// Checks shared by every access; on success `partial` holds the device's partial address.
int32_t prepare(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev, uint32_t count,
                uint8_t* partial) {
    // The checks run in order: handle, path, motherboard range, count range, reserved address,
    // then address conversion. Any refusal returns before a request is built.
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    if (!path) return E_VEXTREL_WRONG_PARAMETER;
    // `path->mb` later indexes `system->mb`, so it must lie in [0, mb_count).
    if (path->mb < 0 || path->mb >= system->mb_count) {
        VEXTREL_ERROR(
            "Failed to access the i2c device: motherboard number %d of prompath does not "
            "exists.\n",
            path->mb);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // The count range is 1 to VEXTREL_I2C_MAX_DATA inclusive, and 0 is refused.
    if (count < 1 || count > VEXTREL_I2C_MAX_DATA) {
        VEXTREL_ERROR(
            "Failed to access the i2c device 0x%02x: the number of bytes must be in range "
            "1...200. Given Byte amount: %d\n",
            dev, count);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (VEXTREL_I2C_IS_RESERVED(dev)) {
        VEXTREL_ERROR(
            "Failed to access the i2c device: access denied to i2c slave address 0x%02x\n", dev);
        return E_VEXTREL_PERMISSION_DENIED;
    }
    // A conversion failure is returned as is, without a message of its own here.
    return vextrel_i2c_prompath2partial_hier_i2c_addr(system, path, partial);
}

int32_t read_from(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev, uint8_t reg,
                  int use_register, uint32_t count, uint8_t* data) {
    uint8_t partial[VEXTREL_HIER_I2C_ADDR_SIZE];
    int32_t status = prepare(system, path, dev, count, partial);
    if (status != E_VEXTREL_OK) return status;
    // `data` is checked only after prepare, so a bad path, count or device address takes
    // precedence over a null buffer.
    if (!data) return E_VEXTREL_WRONG_PARAMETER;
    status = mbox_i2c_read(&system->mb[path->mb], partial, dev, reg, use_register, data, count);
    // An absent device is returned without a message, so probing for devices stays quiet.
    if (status != E_VEXTREL_OK && status != E_VEXTREL_I2C_NO_DEVICE) {
        VEXTREL_ERROR("Failed to read from i2c device:  0x%02x (%s)\n", dev,
                      vextrel_error_name(status));
    }
    return status;
}

}  // namespace

extern "C" {

int32_t __vextrel_i2c_read(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                           uint32_t count, uint8_t* data) {
    // Passes register 0 with use_register off.
    return read_from(system, path, dev, 0, 0, count, data);
}

int32_t __vextrel_i2c_read_register(vextrel_handle* system, const vextrel_prompath* path,
                                    uint8_t dev, uint8_t reg, uint32_t count, uint8_t* data) {
    return read_from(system, path, dev, reg, 1, count, data);
}

int32_t __vextrel_i2c_write(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                            uint32_t count, const uint8_t* data) {
    uint8_t partial[VEXTREL_HIER_I2C_ADDR_SIZE];
    int32_t status = prepare(system, path, dev, count, partial);
    if (status != E_VEXTREL_OK) return status;
    if (!data) return E_VEXTREL_WRONG_PARAMETER;
    // The first data byte is sent as the register and the rest as payload. A count of 3 sends
    // data[0] as the register plus 2 bytes, and a count of 1 sends the register alone.
    status = mbox_i2c_write(&system->mb[path->mb], partial, dev, data[0], data + 1, count - 1);
    if (status != E_VEXTREL_OK && status != E_VEXTREL_I2C_NO_DEVICE) {
        VEXTREL_ERROR("Failed to write to i2c device: %s\n", vextrel_error_name(status));
    }
    return status;
}

int32_t vextrel_i2c_read(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                         uint32_t count, uint8_t* data) {
    // The locked forms wrap the double-underscore forms. The latter take no lock and are meant for
    // callers already holding it.
    return ctrlfpga::locked(system,
                            [&] { return __vextrel_i2c_read(system, path, dev, count, data); });
}

int32_t vextrel_i2c_read_register(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                                  uint8_t reg, uint32_t count, uint8_t* data) {
    return ctrlfpga::locked(
        system, [&] { return __vextrel_i2c_read_register(system, path, dev, reg, count, data); });
}

int32_t vextrel_i2c_write(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                          uint32_t count, const uint8_t* data) {
    return ctrlfpga::locked(system,
                            [&] { return __vextrel_i2c_write(system, path, dev, count, data); });
}

}  // extern "C"
