// 256 byte registers behind an auto-incrementing pointer: the common model of PROMs and simple
// sensors.
#include "emu/i2c.h"

namespace vemu {

void I2cByteRegisters::write(uint8_t reg, const std::vector<uint8_t>& data) {
    std::lock_guard lock(mu_);
    pointer_ = reg;
    for (uint8_t b : data) bytes_[pointer_++] = b;
}

std::vector<uint8_t> I2cByteRegisters::read(std::optional<uint8_t> reg, size_t count) {
    std::lock_guard lock(mu_);
    if (reg) pointer_ = *reg;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(bytes_[pointer_++]);
    return out;
}

std::vector<uint8_t> I2cByteRegisters::bytes() {
    std::lock_guard lock(mu_);
    return {bytes_.begin(), bytes_.end()};
}

void I2cByteRegisters::set_byte(uint8_t reg, uint8_t value) {
    std::lock_guard lock(mu_);
    bytes_[reg] = value;
}

}  // namespace vemu
