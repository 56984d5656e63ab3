// Register access helpers for the converters, sensors and output devices on the I2C tree.
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

// Register write with exactly two data bytes, sent in the given order.
int32_t write_pair(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                   uint8_t first, uint8_t second) {
    const uint8_t data[2] = {first, second};
    return mbox_i2c_write(mb, partial, dev, reg, data, 2);
}

int32_t read_pair(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                  uint8_t* data) {
    // Register reads here pass 1 after the register; the raw reads in i2c_read12 and the bridge
    // pass 0 and 0.
    return mbox_i2c_read(mb, partial, dev, reg, 1, data, 2);
}

// A max_channels of 0 accepts every channel.
bool channel_refused(uint32_t channel, uint32_t max_channels) {
    return max_channels != 0 && channel >= max_channels;
}

}  // namespace

extern "C" {

int32_t i2c_reg_read8(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                      uint8_t* value) {
    // Single-byte register read into *value.
    return mbox_i2c_read(mb, partial, dev, reg, 1, value, 1);
}

int32_t i2c_reg_write8(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                       uint8_t value) {
    return mbox_i2c_write(mb, partial, dev, reg, &value, 1);
}

// A write with only the command byte and no data.
int32_t i2c_command(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t cmd) {
    return mbox_i2c_write(mb, partial, dev, cmd, nullptr, 0);
}

// Register is 3 * channel + which, with which 1 to 3: channel 2, which 1 gives register 7. The
// 12-bit value goes high nibble first, so 0xABC is sent as 0x0A, 0xBC; bits above 11 are dropped.
int32_t i2c_reg12_write(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                        uint32_t channel, uint32_t which, uint32_t max_channels, uint16_t value) {
    if (channel_refused(channel, max_channels) || which < 1 || which > 3) {
        return E_VEXTREL_WRONG_PARAMETER;
    }
    const uint8_t reg = static_cast<uint8_t>(3 * channel + which);
    return write_pair(mb, partial, dev, reg, (value >> 8) & 0x0F, value & 0xFF);
}

int32_t i2c_reg12_read(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                       uint32_t channel, uint32_t which, uint32_t max_channels, uint16_t* value) {
    *value = VEXTREL_I2C_NO_VALUE;
    if (channel_refused(channel, max_channels) || which < 1 || which > 3) {
        return E_VEXTREL_WRONG_PARAMETER;
    }
    uint8_t d[2];
    int32_t rc = read_pair(mb, partial, dev, static_cast<uint8_t>(3 * channel + which), d);
    if (rc == E_VEXTREL_OK) *value = static_cast<uint16_t>(((d[0] & 0x0F) << 8) | d[1]);
    return rc;
}

// Channels 1 to 4 select registers 0x10, 0x20, 0x40 and 0x80.
int32_t i2c_adc_read_channel(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                             uint32_t channel, uint16_t* value) {
    *value = VEXTREL_I2C_NO_VALUE;
    if (channel < 1 || channel > 4) return E_VEXTREL_WRONG_PARAMETER;
    uint8_t d[2];
    int32_t rc = read_pair(mb, partial, dev, static_cast<uint8_t>(1u << (channel + 3)), d);
    if (rc != E_VEXTREL_OK) return rc;
    // The converter names the channel it answers for; anything else is a stale conversion.
    if (((d[0] >> 4) & 3u) != channel - 1) return E_VEXTREL_WRONG_PARAMETER;
    *value = static_cast<uint16_t>((d[0] << 8) | d[1]);
    return E_VEXTREL_OK;
}

// Reads register 1, then register 0, discarding the second byte. Bit 7 marks a negative value in
// ones' complement: 0xFE gives 126 - 127 = -1 and 0x80 gives -127.
int32_t i2c_temp_read_ones(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                           int32_t* value) {
    uint8_t b = 0, unused = 0;
    int32_t rc = i2c_reg_read8(mb, partial, dev, 1, &b);
    if (rc == E_VEXTREL_OK) rc = i2c_reg_read8(mb, partial, dev, 0, &unused);
    if (rc == E_VEXTREL_OK) *value = (b & 0x80) ? (b & 0x7F) - 127 : (b & 0x7F);
    return rc;
}

int32_t i2c_temp_read_twos(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                           uint8_t reg, int32_t* value) {
    uint8_t b = 0;
    int32_t rc = i2c_reg_read8(mb, partial, dev, reg, &b);
    // Bit 7 marks a negative value in two's complement: 0xF6 gives -((256 - 246) & 0x7F) = -10.
    if (rc == E_VEXTREL_OK) *value = (b & 0x80) ? -((256 - b) & 0x7F) : (b & 0x7F);
    return rc;
}

// Reads three bytes with no register and ignores the first; the 12 bits come from byte 1 and the
// upper nibble of byte 2: 0xAB, 0xC0 gives 0xABC.
int32_t i2c_read12(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint16_t* value) {
    uint8_t d[3];
    int32_t rc = mbox_i2c_read(mb, partial, dev, 0, 0, d, 3);
    if (rc == E_VEXTREL_OK) *value = static_cast<uint16_t>((d[1] << 4) | (d[2] >> 4));
    return rc;
}

int32_t i2c_read16(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                   uint16_t* value) {
    uint8_t d[2];
    int32_t rc = read_pair(mb, partial, dev, reg, d);
    if (rc != E_VEXTREL_OK) return rc;
    *value = reg == 6 ? static_cast<uint16_t>((d[0] << 8) | d[1])
                      : static_cast<uint16_t>(d[0] | (d[1] << 8));
    return rc;
}

int32_t i2c_read_temp13(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                        uint8_t* value) {
    uint8_t d[2];
    // Uses the low five bits of the first byte and the upper nibble of the second, from register
    // 5.
    int32_t rc = read_pair(mb, partial, dev, 5, d);
    if (rc != E_VEXTREL_OK) return rc;
    const unsigned t = d[0] & 0x1F;
    *value = (t & 0x10) ? static_cast<uint8_t>(-16 * d[0] - (d[1] >> 4))
                        : static_cast<uint8_t>((t << 4) | (d[1] >> 4));
    return rc;
}

int32_t i2c_output_pair(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, int on) {
    // Register 48 is written first; register 56 is written with 1 or 0 only when that succeeds.
    int32_t rc = write_pair(mb, partial, dev, 48, 0x00, 0x0F);
    return rc != E_VEXTREL_OK ? rc : write_pair(mb, partial, dev, 56, 0x00, on ? 0x01 : 0x00);
}

int32_t i2c_write12_left(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                         uint8_t channel, uint16_t value) {
    // Left-justifies the 12-bit value in 16 bits: 0xABC is sent as 0xAB, 0xC0. The register is
    // 0x18 with the channel ORed into its low bits.
    return write_pair(mb, partial, dev, static_cast<uint8_t>(0x18 | channel), (value >> 4) & 0xFF,
                      (value << 4) & 0xFF);
}

int32_t i2c_select_channel(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                           uint8_t channel) {
    // Sends 0x00, then 0x10 with the channel's bit set: channel 2 gives 0x14.
    return write_pair(mb, partial, dev, 32, 0x00, static_cast<uint8_t>(0x10 | (1u << channel)));
}

int32_t i2c_write_reg40_one(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev) {
    // Fixed two-byte write of 0x00, 0x01 to register 40.
    return write_pair(mb, partial, dev, 40, 0x00, 0x01);
}

int32_t i2c_write_reg2_0x58(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev) {
    // Fixed single-byte write of 0x58 to register 2.
    return i2c_reg_write8(mb, partial, dev, 2, 0x58);
}

}  // extern "C"
