// SN65LVCP408-type crosspoint switch: eight output registers (register n = output n), the input
// that drives the output in bits 5..7 and output settings in the other bits. At power-on every
// output follows the input of its own number.
#pragma once

#include "emu/i2c.h"

namespace vemu {

class I2cCrosspoint : public I2cByteRegisters {
  public:
    I2cCrosspoint();
    uint8_t output(unsigned n) { return bytes()[n & 7]; }
};

}  // namespace vemu
