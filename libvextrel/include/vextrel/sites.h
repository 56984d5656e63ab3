/* The FPGA site of a board of the board list: its name and the I2C position of the module in it.
 * Both read only the handle's records; caller's thread. */
#ifndef VEXTREL_SITES_H
#define VEXTREL_SITES_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Name of the site of board `index` of the board list: "FA1", "FB1", "FA2", "FB2" on SLT4-R3
 * motherboards (by hardware revision), else "TA1", "TC1", "TA3", "TC3". Null when the index names
 * no board or the board's connector code is not a site base (0, 4, 8, 12). */
const char* site_name(const vextrel_handle* system, int32_t index);

/* The partial I2C address {3, site, 0, 0} of the module in the site of board `index` into
 * `prefix`. E_VEXTREL_INTERNAL_ERROR (after a CRITICAL ERROR line) when the board's connector
 * code is not a site base; E_VEXTREL_WRONG_PARAMETER for an index that names no board. */
int32_t site_i2c_prefix(const vextrel_handle* system, int32_t index, uint8_t prefix[4]);

#ifdef __cplusplus
}
#endif

#endif
