// Four-channel 12-bit ADC: the register selects the channel, every read converts it.
#include "emu/i2c.h"

namespace vemu {

void I2cAdc::set_channel(unsigned channel, uint16_t value) {
    // Channels outside 1..4 are ignored, and values are cut to 12 bits.
    if (channel < 1 || channel > 4) return;
    std::lock_guard lock(mu_);
    values_[channel - 1] = value & 0x0FFF;
}

void I2cAdc::write(uint8_t reg, const std::vector<uint8_t>&) {
    std::lock_guard lock(mu_);
    for (unsigned c = 1; c <= 4; ++c) {
        // Channel c is selected by the register with only bit c+3 set, 0x10 for channel 1 up to
        // 0x80 for channel 4. Any other register keeps the selection.
        if (reg == (1u << (c + 3))) selected_ = c;
    }
}

std::vector<uint8_t> I2cAdc::read(std::optional<uint8_t> reg, size_t count) {
    if (reg) write(*reg, {});
    std::lock_guard lock(mu_);
    const uint16_t v = values_[selected_ - 1];
    // The channel index sits in the high nibble and the value's top four bits in the low nibble.
    // Even positions repeat this byte and odd positions give the low byte.
    const uint8_t first = static_cast<uint8_t>(((selected_ - 1) << 4) | (v >> 8));
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(i % 2 ? v & 0xFF : first);
    return out;
}

}  // namespace vemu
