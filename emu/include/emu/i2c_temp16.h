// Temperature sensor with 16-bit registers sent most significant byte first: register 5 the
// temperature (sign in bit 12, degrees in bits 4..11 of the 13-bit value), register 6 the maker
// id (0x0054), register 7 the device id and revision (0x0400). The clock network sensor of the
// motherboards is one.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "emu/i2c.h"

namespace vemu {

class I2cTemp16Sensor : public I2cDevice {
  public:
    explicit I2cTemp16Sensor(int celsius = 30);
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) override;
    void set_celsius(int celsius);
    void set_register(uint8_t reg, uint16_t value);

  private:
    std::mutex mu_;
    std::map<uint8_t, uint16_t> regs_;
    uint8_t pointer_ = 0;
};

}  // namespace vemu
