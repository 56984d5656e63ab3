/* The system scan: asks the management controller of every motherboard for the I2C devices it
 * reaches, keeps the identification PROMs as the board list of the handle (boards,
 * board_idprom, board_count), switches the controllers to V2 connector scanning when such
 * connectors are present, and sets each motherboard's variant from its own PROM (or, when that
 * PROM cannot be used, from its hardware revision). Caller's thread. */
#ifndef VEXTREL_SCAN_H
#define VEXTREL_SCAN_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Oldest firmware year that can scan V2 connectors. */
#define VEXTREL_V2_MIN_FIRMWARE_YEAR 2020
/* Controller FPGA revisions below this have no readable motherboard PROM. */
#define VEXTREL_MB_PROM_MIN_CTRL_REV 369u

/* Runs the scan without taking the resource lock (the caller holds it; the open does). The
 * previous board list is replaced. Returns 0; E_VEXTREL_IDPROM_CRC_INVALID when a motherboard
 * PROM had a bad CRC (the list is complete and every variant is set);
 * E_VEXTREL_INVALID_VERSION when V2 connectors are present and a firmware revision text is
 * missing, does not parse or is too old; E_VEXTREL_ARM_MBOX_ERROR for an empty or malformed
 * topology answer; any failure of the exchanges, conversions or allocations (the list then
 * holds the PROMs collected so far). */
int32_t __xr_vextrel_system_scan(vextrel_handle* system);

/* The same under the system resource lock. */
int32_t xr_vextrel_system_scan(vextrel_handle* system);

/* Frees the board list and sets board_count to 0. The close calls it; safe on an empty list. */
void vextrel_board_list_free(vextrel_handle* system);

/* Motherboard variant named by a motherboard PROM's name, and by a hardware revision. */
int32_t vextrel_mb_variant_from_prom_name(const char* name);
int32_t vextrel_mb_variant_from_hw_rev(uint32_t hw_rev);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
