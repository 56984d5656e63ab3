/* The status record of an FPGA module: its family and what the family's status reader read from
 * the module (expanders, temperature monitor, converters).
 *
 * __vextrel_get_fm_status expects the system resource lock held by the caller;
 * vextrel_get_fm_status takes it. Both run on the thread that owns the handle. */
#ifndef VEXTREL_FM_STATUS_H
#define VEXTREL_FM_STATUS_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXTREL_FM_STATUS_SIZE 688
#define VEXTREL_FM_STATUS_EXPANDERS 5
#define VEXTREL_FM_STATUS_RAILS 16

/* One converter output of the module. */
typedef struct vextrel_fm_rail_status {
    uint8_t address;
    int8_t page;          /* -1 for a converter without pages */
    uint16_t status_word; /* bit 11 set: not good */
    uint16_t vout;        /* LINEAR16, exponent -12 */
    int16_t iout;         /* LINEAR11 */
} vextrel_fm_rail_status;

/* Zeroed by the query before it is filled; 688 bytes. */
typedef struct vextrel_fm_status {
    uint32_t family; /* family bit of the module's product (family table) */
    uint32_t expander_count;
    uint8_t expander_address[VEXTREL_FM_STATUS_EXPANDERS];
    uint8_t temperature_shutdown; /* temperature monitor register 0x19 */
    uint8_t reserved0[2];
    uint16_t expander_pins[VEXTREL_FM_STATUS_EXPANDERS]; /* input registers (outputs read back) */
    uint16_t reserved1;
    uint32_t rail_count;
    vextrel_fm_rail_status rails[VEXTREL_FM_STATUS_RAILS];
    uint8_t reserved[VEXTREL_FM_STATUS_SIZE - 32 - VEXTREL_FM_STATUS_RAILS * 8];
} vextrel_fm_status;

/* Fills `status` for the module on connector `con` (0, 4, 8 or 12) of motherboard `mb`: reads its
 * PROM, checks that it is a supported FPGA module, and runs its family's status reader.
 * E_VEXTREL_WRONG_PARAMETER for a motherboard or connector that does not exist (before any
 * hardware access); the PROM statuses; E_VEXTREL_IDPROM_WRONG_ENTRY for a board that is not a
 * supported FPGA module; the reader's failing transfer. */
int32_t __vextrel_get_fm_status(vextrel_handle* system, int32_t mb, int32_t con,
                                vextrel_fm_status* status);
int32_t vextrel_get_fm_status(vextrel_handle* system, int32_t mb, int32_t con,
                              vextrel_fm_status* status);

#ifdef __cplusplus
}
#endif

#endif
