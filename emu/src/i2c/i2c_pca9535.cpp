// PCA9535-type 16-bit I/O expander. The pointer toggles within a register pair, as the device's
// does, so a two-byte transfer covers one 16-bit register.
#include "emu/i2c.h"

namespace vemu {

I2cPca9535::I2cPca9535(uint16_t wired, uint16_t external) : wired_(wired), external_(external) {}

uint8_t I2cPca9535::byte_at(uint8_t reg) {
    if (reg > 1) return regs_[reg & 7];
    const int shift = reg * 8;
    const uint8_t out = regs_[2 + reg], wired = (wired_ >> shift) & 0xFF;
    const uint8_t level = (out & wired) | (((external_ >> shift) & 0xFF) & ~wired);
    return level ^ regs_[4 + reg];
}

void I2cPca9535::write(uint8_t reg, const std::vector<uint8_t>& data) {
    std::lock_guard lock(mu_);
    pointer_ = reg & 7;
    for (uint8_t b : data) {
        if (pointer_ > 1) regs_[pointer_] = b;  // the input registers are read-only
        pointer_ ^= 1;
    }
}

std::vector<uint8_t> I2cPca9535::read(std::optional<uint8_t> reg, size_t count) {
    std::lock_guard lock(mu_);
    if (reg) pointer_ = *reg & 7;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(byte_at(pointer_));
        pointer_ ^= 1;
    }
    return out;
}

uint16_t I2cPca9535::reg16(uint8_t reg) {
    std::lock_guard lock(mu_);
    return static_cast<uint16_t>(byte_at(reg & 6) | (byte_at((reg & 6) | 1) << 8));
}

void I2cPca9535::set_external(uint16_t inputs) {
    std::lock_guard lock(mu_);
    external_ = inputs;
}

}  // namespace vemu
