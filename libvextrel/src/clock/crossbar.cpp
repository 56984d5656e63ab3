// Crosspoint output registers: bits 5-7 select the input, bits 0, 1, 3, 4 are kept and bit 2 is
// cleared when the input changes.
#include "clock/crossbar.h"

#include "clock/clock_log.h"
#include "core/log_macros.h"
#include "quelt/backend.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace clockmgmt {

namespace {
constexpr uint8_t kDevice = 0x2C;
}

int32_t crossbar_set(vextrel_handle* h, int32_t mb, uint8_t bus, uint8_t device, uint8_t input,
                     uint8_t output) {
    if (h->simulation) {
        VEXTREL_CLOCK_DEBUG_AS("i2c_sn65lvcp408_set_output_channel",
                               "  Skipping programming of sn65lvcp408 in simlation mode\n");
        return E_VEXTREL_OK;
    }
    if (input > 7 || output > 7) {
        VEXTREL_ERROR("The input channel has to be in the range of 0..7 - %d was given!\n",
                      input > 7 ? input : output);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    const uint8_t partial[2] = {1, bus};
    uint8_t old = 0;
    vextrel_motherboard* board = &h->mb[mb];
    int32_t status =
        i2c_reg_read8(board, partial, static_cast<uint8_t>(kDevice + device), output, &old);
    if (status != E_VEXTREL_OK) {
        VEXTREL_ERROR("Could not read SN65LVCP408.\n");
        return status;
    }
    status = i2c_reg_write8(board, partial, static_cast<uint8_t>(kDevice + device), output,
                            static_cast<uint8_t>(input << 5 | (old & 0x1B)));
    if (status != E_VEXTREL_OK) VEXTREL_ERROR("Could not write SN65LVCP408.\n");
    return status;
}

int32_t crossbar_get(vextrel_handle* h, int32_t mb, uint8_t bus, uint8_t device, uint8_t output,
                     uint8_t* input) {
    *input = 0;
    if (h->simulation) return E_VEXTREL_OK;
    const uint8_t partial[2] = {1, bus};
    uint8_t value = 0;
    const int32_t status =
        i2c_reg_read8(&h->mb[mb], partial, static_cast<uint8_t>(kDevice + device), output, &value);
    if (status != E_VEXTREL_OK) {
        VEXTREL_ERROR("Could not read SN65LVCP408.\n");
        return status;
    }
    *input = static_cast<uint8_t>(value >> 5);
    return E_VEXTREL_OK;
}

void wait_ms(vextrel_handle* h, uint32_t ms) {
    quelt_backend_usleep(h->domain, ms * 1000);
}

}  // namespace clockmgmt
