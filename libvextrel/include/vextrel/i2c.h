/* I2C access through the management controller of a motherboard.
 *
 * A device is named in two ways: by its hierarchical I2C address, the byte path the controller
 * follows through its switches (byte 0 = n, the number of bytes that follow; byte 1 the site,
 * 0..3 or 4 for the motherboard; byte 2 the connector index; then path bytes; byte n the 7-bit
 * device address), and by its prompath (motherboard, connector code, stacking level). A
 * "partial" address is a hierarchical address without its device byte; the requests append it.
 *
 * Threads: the controller requests, bridge operations and register helpers use the shared
 * packet buffer of the management protocol and must run under the system resource lock
 * (vextrel_lock), on the thread that holds it. The conversions read the board list of the last
 * system scan. The public vextrel_i2c_* operations take the lock themselves. */
#ifndef VEXTREL_I2C_H
#define VEXTREL_I2C_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Most data bytes of one I2C transfer. */
#define VEXTREL_I2C_MAX_DATA 200
/* A read request's address must have fewer path bytes than this. */
#define VEXTREL_I2C_READ_MAX_PATH 28
/* Size of a buffer that holds any partial or full hierarchical address the system builds. */
#define VEXTREL_HIER_I2C_ADDR_SIZE 64
/* Device addresses the public access refuses: the expander at 0x20, every identification PROM
 * at 0x50 (PROM access has its own operations) and the switches at 0x70..0x77. */
#define VEXTREL_I2C_IS_RESERVED(dev) \
    ((dev) == 0x20 || (dev) == 0x50 || ((dev) >= 0x70 && (dev) <= 0x77))

/* ---- Controller requests (caller holds the resource lock) ---- */

/* Writes `count` (0..200) bytes to register `reg` of device `dev` below `partial`. Returns
 * E_VEXTREL_I2C_NO_DEVICE silently for an absent device. */
int32_t mbox_i2c_write(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                       const uint8_t* data, uint32_t count);

/* Reads `count` (1..200) bytes from device `dev` below `partial`; with `use_register` set the
 * register pointer `reg` is written first. Only bytes the controller answered are copied: an
 * answer shorter than `count` gives E_VEXTREL_ARM_MBOX_ERROR. */
int32_t mbox_i2c_read(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                      int use_register, uint8_t* data, uint32_t count);

/* ---- Address forms ---- */

/* Builds the partial address (no device byte) of a board position into `out`
 * (VEXTREL_HIER_I2C_ADDR_SIZE bytes). The level must be 1..6. Padding and X marks come from
 * the board list of the last scan. */
int32_t vextrel_i2c_prompath2partial_hier_i2c_addr(vextrel_handle* system,
                                                   const vextrel_prompath* path, uint8_t* out);

/* Converts a full hierarchical address found on motherboard `mb_index` into a prompath.
 * E_VEXTREL_I2C_ADDRESS_UNKNOWN (with a critical message) for addresses that name no board
 * position, E_VEXTREL_CONFIG_WRONG_ENTRY for bad V2 paths. */
int32_t get_prom_path_from_hierarchical_address(int32_t mb_index, const uint8_t* hier,
                                                vextrel_prompath* out);

/* Finds the PROM at `path` in the board list and returns a newly allocated copy of its
 * hierarchical address (free() it) and its motherboard index. The prompath may be updated to
 * the V2 form found in the list. */
int32_t get_hierarchical_address_from_prompath(vextrel_handle* system, vextrel_prompath* path,
                                               int32_t* mb_index, uint8_t** hier);

/* Text forms in the handle's scratch text, valid until the next formatting call on the handle
 * ("Out of memory" when formatting fails). */
const char* vextrel_prompath_to_text(vextrel_handle* system, const vextrel_prompath* path);
const char* vextrel_i2c_addr_to_text(vextrel_handle* system, const uint8_t* hier);

/* ---- Public device access by prompath ---- */

/* The double-underscore forms run under a resource lock the caller already holds; the others
 * take it. Refused before anything is sent: a motherboard beyond the count, a count outside
 * 1..200, a reserved device address (E_VEXTREL_PERMISSION_DENIED), a prompath that does not
 * convert. For the writes data[0] is the register and data[1..count-1] the bytes written. */
int32_t __vextrel_i2c_read(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                           uint32_t count, uint8_t* data);
int32_t __vextrel_i2c_read_register(vextrel_handle* system, const vextrel_prompath* path,
                                    uint8_t dev, uint8_t reg, uint32_t count, uint8_t* data);
int32_t __vextrel_i2c_write(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                            uint32_t count, const uint8_t* data);
int32_t vextrel_i2c_read(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                         uint32_t count, uint8_t* data);
int32_t vextrel_i2c_read_register(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                                  uint8_t reg, uint32_t count, uint8_t* data);
int32_t vextrel_i2c_write(vextrel_handle* system, const vextrel_prompath* path, uint8_t dev,
                          uint32_t count, const uint8_t* data);

/* ---- I2C bridges (a device that runs transfers on a further bus) ---- */

/* Bridge status byte. */
enum { VEXTREL_I2C_BRIDGE_BUSY = 0x01, VEXTREL_I2C_BRIDGE_ARBITRATION_LOST = 0x40 };
/* Status polls before E_VEXTREL_TIMEOUT, and restarts after lost arbitration before the same. */
#define VEXTREL_I2C_BRIDGE_MAX_POLLS 500
#define VEXTREL_I2C_BRIDGE_MAX_RESTARTS 100

int32_t mbox_i2c_bridge_write(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                              uint8_t slave, const uint8_t* data, uint32_t count);
int32_t mbox_i2c_bridge_write_and_read(vextrel_motherboard* mb, const uint8_t* partial,
                                       uint8_t bridge, uint8_t slave, const uint8_t* data,
                                       uint32_t count, uint8_t* out, uint32_t read_count);
int32_t mbox_i2c_bridge_read(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                             uint8_t slave, uint8_t* out, uint32_t count);

/* ---- Register helpers for particular devices (caller holds the lock) ---- */

/* Value outputs that stay at this until a read succeeds. */
#define VEXTREL_I2C_NO_VALUE 0xDEAD

int32_t i2c_reg_read8(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                      uint8_t* value);
int32_t i2c_reg_write8(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                       uint8_t value);
int32_t i2c_command(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t cmd);
/* 12-bit converter channels: registers 3 * channel + 1 .. + 3 (`which` 1..3). `max_channels` 0
 * allows any channel; 2 refuses channel 2 and above (E_VEXTREL_WRONG_PARAMETER). */
int32_t i2c_reg12_write(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                        uint32_t channel, uint32_t which, uint32_t max_channels, uint16_t value);
int32_t i2c_reg12_read(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                       uint32_t channel, uint32_t which, uint32_t max_channels, uint16_t* value);
/* ADC channel 1..4 (register 1 << (channel + 3)); the answer's channel field must match. */
int32_t i2c_adc_read_channel(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                             uint32_t channel, uint16_t* value);
/* Temperatures in degrees Celsius. */
int32_t i2c_temp_read_ones(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                           int32_t* value);
int32_t i2c_temp_read_twos(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                           uint8_t reg, int32_t* value);
int32_t i2c_read12(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint16_t* value);
/* Registers 0 and 7 are little-endian, register 6 big-endian. */
int32_t i2c_read16(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                   uint16_t* value);
int32_t i2c_read_temp13(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                        uint8_t* value);
int32_t i2c_output_pair(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, int on);
int32_t i2c_write12_left(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                         uint8_t channel, uint16_t value);
int32_t i2c_select_channel(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                           uint8_t channel);
int32_t i2c_write_reg40_one(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev);
int32_t i2c_write_reg2_0x58(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev);

/* PCA9535-type 16-bit expanders (register pairs: 0 inputs, 2 outputs, 4 polarity, 6
 * configuration; low byte first). */
int32_t pca9535_set_polarity(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                             uint16_t polarity);
int32_t pca9535_configure(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                          uint16_t configuration);
int32_t pca9535_read_inputs(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                            uint16_t* value);
int32_t pca9535_read_input_bit(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                               uint32_t byte, uint32_t bit, int* value);
int32_t pca9535_write_outputs(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                              uint16_t value);
int32_t pca9535_set_output_bit(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                               uint32_t byte, uint32_t bit, int on);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
