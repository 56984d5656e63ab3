/*
 * Emulates a temperature sensor whose 16-bit registers go high byte first: a write moves the
 * register pointer and, given two bytes, sets that register, and a read answers from the pointer.
 * The maker and device registers hold fixed values set at construction, and the temperature
 * register holds whole degrees in sixteenths.
 */
#include "emu/i2c_temp16.h"

namespace vemu {

namespace {

enum : uint8_t { kTemperature = 5, kMaker = 6, kDevice = 7 };

// Whole degrees as a 13-bit two's complement count of sixteenths of a degree.
uint16_t encode(int celsius) {
    // Example: 25 gives 400 (0x0190); -5 gives -80, masked to 0x1FB0.
    return static_cast<uint16_t>((celsius * 16) & 0x1FFF);
}

}  // namespace

I2cTemp16Sensor::I2cTemp16Sensor(int celsius) {
    regs_[kMaker] = 0x0054;
    regs_[kDevice] = 0x0400;
    regs_[kTemperature] = encode(celsius);
}

void I2cTemp16Sensor::write(uint8_t reg, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> g(mu_);
    pointer_ = reg;
    // Fewer than two bytes only move the pointer.
    if (data.size() >= 2) regs_[reg] = static_cast<uint16_t>(data[0] << 8 | data[1]);
}

std::vector<uint8_t> I2cTemp16Sensor::read(std::optional<uint8_t> reg, size_t count) {
    std::lock_guard<std::mutex> g(mu_);
    if (reg) pointer_ = *reg;
    // Unknown registers read 0; reads longer than two bytes are padded with zeros, shorter ones
    // cut.
    const uint16_t value = regs_.count(pointer_) ? regs_[pointer_] : 0;
    std::vector<uint8_t> out{static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.resize(count, 0);
    return out;
}

void I2cTemp16Sensor::set_celsius(int celsius) {
    std::lock_guard<std::mutex> g(mu_);
    regs_[kTemperature] = encode(celsius);
}

void I2cTemp16Sensor::set_register(uint8_t reg, uint16_t value) {
    std::lock_guard<std::mutex> g(mu_);
    regs_[reg] = value;
}

}  // namespace vemu
