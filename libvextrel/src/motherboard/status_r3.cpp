// Status report part of SLT4-R3 motherboards: site bits and status flags from I/O expanders,
// the temperatures, and the eight converter measurements.
#include "core/log_macros.h"
#include "motherboard/status_internal.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace vextrel_status {
namespace {

// Reads the 16 input lines of one expander on the motherboard bus and logs at critical level when
// the read fails.
int32_t read_expander(vextrel_motherboard* mb, uint8_t dev, uint16_t* value) {
    int32_t s = pca9535_read_inputs(mb, kMbBus, dev, value);
    if (s != E_VEXTREL_OK) {
        VEXTREL_CRITICAL("Failed to access system register - %s\n", vextrel_error_name(s));
    }
    return s;
}

// The expander inputs are active low; nibbles alternate between the two flag arrays.
void spread_nibbles(uint16_t inputs, int base, vextrel_mb_status* status) {
    // Inputs are inverted before spreading, so an input of 0xFFFE becomes v = 0x0001, and only
    // flags_a[base] is set to 1.
    const uint16_t v = static_cast<uint16_t>(~inputs);
    // Bits 0-3 go to flags_a[base..base+3], bits 4-7 to flags_b[base..base+3], bits 8-11 to
    // flags_a[base+4..base+7] and bits 12-15 to flags_b[base+4..base+7]; each call fills eight
    // entries of each array.
    for (int i = 0; i < 4; ++i) {
        status->flags_a[base + i] = (v >> i) & 1;
        status->flags_b[base + i] = (v >> (i + 4)) & 1;
        status->flags_a[base + 4 + i] = (v >> (i + 8)) & 1;
        status->flags_b[base + 4 + i] = (v >> (i + 12)) & 1;
    }
}

int32_t read_flags(vextrel_motherboard* mb, vextrel_mb_status* status) {
    uint16_t value = 0;
    int32_t s = read_expander(mb, VEXTREL_STATUS_DEV_SITES, &value);
    if (s != E_VEXTREL_OK) return s;
    // Site bits are taken from the low four inputs as read, without the inversion applied to the
    // flags.
    for (int i = 0; i < 4; ++i) status->site_bits[i] = (value >> i) & 1;
    if ((s = read_expander(mb, VEXTREL_STATUS_DEV_FLAGS_A, &value)) != E_VEXTREL_OK) return s;
    spread_nibbles(value, 0, status);
    if ((s = read_expander(mb, VEXTREL_STATUS_DEV_FLAGS_B, &value)) != E_VEXTREL_OK) return s;
    // Base 8 puts the second flag expander's bits after the first one's, so the two expanders fill
    // entries 0-7 and 8-15.
    spread_nibbles(value, 8, status);
    return E_VEXTREL_OK;
}

// Channels are read 1..4 per converter; the record keeps them as 2, 1, 4, 3.
int32_t read_measurements(vextrel_motherboard* mb, vextrel_mb_status* status) {
    const uint8_t converters[2] = {VEXTREL_STATUS_DEV_ADC_A, VEXTREL_STATUS_DEV_ADC_B};
    for (int d = 0; d < 2; ++d) {
        for (uint32_t channel = 1; channel <= 4; ++channel) {
            uint16_t raw = 0;
            int32_t s = i2c_adc_read_channel(mb, kMbBus, converters[d], channel, &raw);
            if (s != E_VEXTREL_OK) {
                VEXTREL_CRITICAL("Failed to access system register - %s\n", vextrel_error_name(s));
                return s;
            }
            // XOR with 1 swaps neighbouring slots: channel 1 goes to index 1, channel 2 to 0,
            // channel 3 to 3 and channel 4 to 2. Converter B adds 4, so its channel 1 lands at
            // index 5.
            status->measurement[4 * d + ((channel - 1) ^ 1)] = vextrel_mb_status_measurement(raw);
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace

// Runs flags, then temperatures, then measurements, and stops at the first failure; fields later
// in that order are left as they were, which is zero when the caller cleared the record first.
int32_t read_slt4_r3(vextrel_motherboard* mb, vextrel_mb_status* status) {
    int32_t s = read_flags(mb, status);
    if (s != E_VEXTREL_OK) return s;
    if ((s = read_temperatures(mb, status)) != E_VEXTREL_OK) return s;
    return read_measurements(mb, status);
}

}  // namespace vextrel_status

extern "C" double vextrel_mb_status_measurement(uint16_t raw) {
    // Keeps the low 12 bits and scales them to 0..3.3 over 4096 steps. It then subtracts the 1.65
    // midpoint and multiplies by 31 * 1.25 / 1.65. Raw 2048 gives 0, raw 0 gives -38.75, and raw
    // 4095 gives about 38.73.
    return ((raw & 0xFFF) * 3.3 / 4096.0 - 1.65) * 31.0 * 1.25 / 1.65;
}
