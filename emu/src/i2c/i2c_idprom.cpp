// Identification PROM on the I2C tree: a 256-byte image.
#include "emu/i2c.h"

namespace vemu {

I2cIdprom::I2cIdprom(const std::vector<uint8_t>& image) : I2cByteRegisters(0xFF) {
    set_image(image);
}

void I2cIdprom::set_image(const std::vector<uint8_t>& image) {
    for (size_t i = 0; i < 256; ++i) {
        set_byte(static_cast<uint8_t>(i), i < image.size() ? image[i] : 0xFF);
    }
}

}  // namespace vemu
