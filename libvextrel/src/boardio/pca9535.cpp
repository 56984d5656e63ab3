// PCA9535-type 16-bit I/O expanders: register pairs 0 (inputs), 2 (outputs), 4 (polarity) and
// 6 (configuration), low byte first.
#include <cstdlib>

#include "core/log_macros.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

// Each value is the low-byte register of its pair, and the next register holds the high byte.
enum : uint8_t { kInputs = 0, kOutputs = 2, kPolarity = 4, kConfiguration = 6 };

int32_t read_word(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                  uint8_t* d) {
    // use_register is on and 2 bytes are read, so d[0] is the low byte and d[1] the high byte.
    return mbox_i2c_read(mb, partial, dev, reg, 1, d, 2);
}

int32_t write_word(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                   uint16_t value) {
    // 0x1234 is sent as {0x34, 0x12}.
    const uint8_t d[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    return mbox_i2c_write(mb, partial, dev, reg, d, 2);
}

bool bit_refused(uint32_t byte, uint32_t bit) {
    // Byte 0 or 1 selects the low or high port, and bit must be 0 to 7.
    return byte > 1 || bit > 7;
}

}  // namespace

extern "C" {

// Reads the current polarity and warns if it differs from the wanted value, then writes the wanted
// value either way. A failed read returns before anything is written.
int32_t pca9535_set_polarity(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                             uint16_t polarity) {
    uint8_t d[2];
    int32_t rc = read_word(mb, partial, dev, kPolarity, d);
    if (rc != E_VEXTREL_OK) return rc;
    const uint8_t lo = polarity & 0xFF, hi = polarity >> 8;
    if (d[0] != lo || d[1] != hi) {
        // The device's full address, for the message only.
        uint8_t text[VEXTREL_HIER_I2C_ADDR_SIZE];
        // n is capped so that the length byte, n path bytes and the device byte fit in the buffer.
        // With partial[0] = 3 the text is {4, p1, p2, p3, dev}.
        const int n = partial[0] < VEXTREL_HIER_I2C_ADDR_SIZE - 2 ? partial[0]
                                                                  : VEXTREL_HIER_I2C_ADDR_SIZE - 2;
        text[0] = static_cast<uint8_t>(n + 1);
        for (int i = 1; i <= n; ++i) text[i] = partial[i];
        text[n + 1] = dev;
        char* scratch = nullptr;
        VEXTREL_WARNING(
            "PCA9535 polarity registers for devices %s fixed (%02x %02x -> %02x %02x)\n",
            vextrel_addr_text(&scratch, text), d[0], d[1], lo, hi);
        // Freed right after the message that used it.
        std::free(scratch);
    }
    return write_word(mb, partial, dev, kPolarity, polarity);
}

int32_t pca9535_configure(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                          uint16_t configuration) {
    // Polarity is cleared to 0 first. If that fails, the configuration register is not written.
    int32_t rc = write_word(mb, partial, dev, kPolarity, 0);
    if (rc != E_VEXTREL_OK) {
        VEXTREL_ERROR("Couldn't configure polarity register to STD for slave 0x%.2x\n", dev);
        return rc;
    }
    return write_word(mb, partial, dev, kConfiguration, configuration);
}

int32_t pca9535_read_inputs(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                            uint16_t* value) {
    uint8_t d[2];
    int32_t rc = read_word(mb, partial, dev, kInputs, d);
    // `value` is written only on success.
    if (rc == E_VEXTREL_OK) *value = static_cast<uint16_t>(d[0] | (d[1] << 8));
    return rc;
}

int32_t pca9535_read_input_bit(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                               uint32_t byte, uint32_t bit, int* value) {
    if (bit_refused(byte, bit)) return E_VEXTREL_WRONG_PARAMETER;
    uint8_t d[2];
    int32_t rc = read_word(mb, partial, dev, kInputs, d);
    // Byte 1, bit 3 gives input pin 11 of the 16.
    if (rc == E_VEXTREL_OK) *value = (d[byte] >> bit) & 1;
    return rc;
}

int32_t pca9535_write_outputs(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                              uint16_t value) {
    return write_word(mb, partial, dev, kOutputs, value);
}

int32_t pca9535_set_output_bit(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                               uint32_t byte, uint32_t bit, int on) {
    if (bit_refused(byte, bit)) return E_VEXTREL_WRONG_PARAMETER;
    uint8_t d[2];
    int32_t rc = read_word(mb, partial, dev, kOutputs, d);
    if (rc != E_VEXTREL_OK) return rc;
    // This is a read-modify-write of the output register, so the other 15 bits keep the values
    // read back from it.
    d[byte] = static_cast<uint8_t>(on ? d[byte] | (1u << bit) : d[byte] & ~(1u << bit));
    return write_word(mb, partial, dev, kOutputs, static_cast<uint16_t>(d[0] | (d[1] << 8)));
}

}  // extern "C"
