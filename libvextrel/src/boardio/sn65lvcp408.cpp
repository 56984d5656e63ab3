// SN65LVCP408 crosspoint switches: one register per output, the input in bits 5..7.
#include <string>

#include "core/log_macros.h"
#include "vextrel/crosspoint.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

// Both channel numbers must be below this. The output number also serves as the register address.
constexpr uint32_t kChannels = 8;
constexpr unsigned kInputShift = 5;
// Settings an input change keeps; bit 2 is cleared with it.
constexpr uint8_t kKeptBits = 0x1B;

// Gives nullptr for a missing handle or an out-of-range motherboard index. Both public functions
// turn that into E_VEXTREL_MISSING_HANDLE.
vextrel_motherboard* board(vextrel_handle* system, int32_t mb_index) {
    if (!system || mb_index < 0 || mb_index >= system->mb_count) return nullptr;
    return &system->mb[mb_index];
}

// Reads the register numbered by the output. A failure is logged here and its code passed on
// unchanged.
int32_t read_register(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint32_t output,
                      uint8_t* value) {
    int32_t rc = i2c_reg_read8(mb, partial, dev, static_cast<uint8_t>(output), value);
    if (rc != E_VEXTREL_OK) VEXTREL_ERROR("Could not read SN65LVCP408.\n");
    return rc;
}

}  // namespace

extern "C" {

int32_t i2c_sn65lvcp408_set_output_channel(vextrel_handle* system, int32_t mb_index,
                                           const uint8_t* partial, uint8_t dev,
                                           uint32_t input_channel, uint32_t output_channel) {
    // In simulation mode no argument is checked and no device is touched, yet the call reports
    // success.
    if (system && system->simulation) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "  Skipping programming of sn65lvcp408 in simlation mode\n");
        return E_VEXTREL_OK;
    }
    if (input_channel >= kChannels) {
        VEXTREL_ERROR("The input channel has to be in the range of 0..7 - %s was given!\n",
                      std::to_string(input_channel).c_str());
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // The register number is the output number: a larger one would change another device
    // setting, so it is refused like a bad input.
    if (output_channel >= kChannels) {
        VEXTREL_ERROR("The output channel has to be in the range of 0..7 - %s was given!\n",
                      std::to_string(output_channel).c_str());
        return E_VEXTREL_WRONG_PARAMETER;
    }
    vextrel_motherboard* mb = board(system, mb_index);
    if (!mb || !partial) return E_VEXTREL_MISSING_HANDLE;
    uint8_t old = 0;
    // The read comes first so that the write can keep the kKeptBits settings of this output. Bits
    // 5..7 are replaced by the new input whatever they held.
    int32_t rc = read_register(mb, partial, dev, output_channel, &old);
    if (rc != E_VEXTREL_OK) return rc;
    // Example: input 5 with an old register of 0xFF gives (5 << 5) | (0xFF & 0x1B) = 0xA0 | 0x1B =
    // 0xBB.
    const auto value = static_cast<uint8_t>((input_channel << kInputShift) | (old & kKeptBits));
    rc = i2c_reg_write8(mb, partial, dev, static_cast<uint8_t>(output_channel), value);
    if (rc != E_VEXTREL_OK) VEXTREL_ERROR("Could not write SN65LVCP408.\n");
    return rc;
}

int32_t i2c_sn65lvcp408_get_output_channel(vextrel_handle* system, int32_t mb_index,
                                           const uint8_t* partial, uint8_t dev,
                                           uint32_t* input_channel, uint32_t output_channel) {
    // In simulation mode *input_channel is left untouched and success is returned.
    if (system && system->simulation) return E_VEXTREL_OK;
    if (output_channel >= kChannels) {
        VEXTREL_ERROR("The output channel has to be in the range of 0..7 - %s was given!\n",
                      std::to_string(output_channel).c_str());
        return -1;
    }
    vextrel_motherboard* mb = board(system, mb_index);
    if (!mb || !partial || !input_channel) return E_VEXTREL_MISSING_HANDLE;
    uint8_t value = 0;
    int32_t rc = read_register(mb, partial, dev, output_channel, &value);
    // Only bits 5..7 carry the input, so a register value of 0xBB yields input 5.
    if (rc == E_VEXTREL_OK) *input_channel = value >> kInputShift;
    return rc;
}

}  // extern "C"
