// Temperature sensor with 8-bit registers; registers 0 and 1 hold the local and remote
// temperature.
#include "emu/i2c.h"

namespace vemu {

I2cTempSensor::I2cTempSensor(int celsius) : I2cByteRegisters(0) {
    set_celsius(celsius);
}

void I2cTempSensor::set_celsius(int celsius) {
    set_byte(0, static_cast<uint8_t>(celsius));
    set_byte(1, static_cast<uint8_t>(celsius));
}

}  // namespace vemu
