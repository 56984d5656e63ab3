// The clock management's crossbars are SN65LVCP408 switches on the motherboard's I2C tree: the
// bus names the partial address, the device its offset from the switches' base address.
#include "clock/crossbar.h"

#include "quelt/backend.h"
#include "vextrel/crosspoint.h"

namespace clockmgmt {

namespace {
constexpr uint8_t kDevice = 0x2C;
}

int32_t crossbar_set(vextrel_handle* h, int32_t mb, uint8_t bus, uint8_t device, uint8_t input,
                     uint8_t output) {
    const uint8_t partial[2] = {1, bus};
    return i2c_sn65lvcp408_set_output_channel(
        h, mb, partial, static_cast<uint8_t>(kDevice + device), input, output);
}

int32_t crossbar_get(vextrel_handle* h, int32_t mb, uint8_t bus, uint8_t device, uint8_t output,
                     uint8_t* input) {
    const uint8_t partial[2] = {1, bus};
    uint32_t channel = 0;  // what a simulation, which reads nothing, reports
    const int32_t s = i2c_sn65lvcp408_get_output_channel(
        h, mb, partial, static_cast<uint8_t>(kDevice + device), &channel, output);
    *input = static_cast<uint8_t>(channel);
    return s;
}

void wait_ms(vextrel_handle* h, uint32_t ms) {
    quelt_backend_usleep(h->domain, ms * 1000);
}

}  // namespace clockmgmt
