// Crosspoint switch: its output registers are plain byte registers with a power-on routing.
#include "emu/i2c_crosspoint.h"

namespace vemu {

I2cCrosspoint::I2cCrosspoint() : I2cByteRegisters(0) {
    for (unsigned n = 0; n < 8; ++n)
        set_byte(static_cast<uint8_t>(n), static_cast<uint8_t>(n << 5));
}

}  // namespace vemu
