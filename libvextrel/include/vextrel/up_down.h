/* Powering the system down: the system power-down of the bring-up layer, and the power-down of
 * the FPGA-module families that carry their own switched supplies (zeta and kappa).
 *
 * All of it runs on the thread that owns the handle. The double-underscore form and the family
 * power-downs expect the system resource lock held by the caller; vextrel_down takes it. */
#ifndef VEXTREL_UP_DOWN_H
#define VEXTREL_UP_DOWN_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* func_types of the general plugin callbacks run by the power-down. */
enum { VEXTREL_CALLBACK_BEFORE_DOWN = 3, VEXTREL_CALLBACK_AFTER_DOWN = 4 };

/* FPGA-module families with a power-down of their own (family bits of the family table). */
#define VEXTREL_FM_ZETA_FAMILIES (32 | 128)
#define VEXTREL_FM_KAPPA_FAMILY 1024

/* Controller FPGA registers written by the power-down. */
enum {
    VEXTREL_REG_CTRL_SMAP_SWITCH = 4,  /* SLT4-R3: SelectMAP path of the sites */
    VEXTREL_REG_CTRL_EXPANSION = 10,   /* link expansion, general motherboards */
    VEXTREL_REG_CTRL_USER_LINKS = 13,  /* module links to the user designs */
    VEXTREL_REG_CTRL_EXPANSION_R3 = 15 /* link expansion, SLT1 and SLT4-R3 */
};

/* Powers the whole system down: general plugin callbacks of func_type 3, the module links of
 * every motherboard switched away from the user designs, the FPGA modules and then each
 * motherboard switched off, general callbacks of func_type 4, then a 1 s settle. A failing
 * func_type 3 callback run ends it at once; otherwise every motherboard is handled and the first
 * failure is returned. In simulation mode only the links are switched.
 *
 * Safe during the open: a motherboard whose management channel is not looked up yet (the open
 * runs this when a controller FPGA cannot be initialised) has only its links switched, its
 * hardware revision read from the controller when the record does not hold it yet, and its
 * power-down skipped with a WARNING. */
int32_t __vextrel_down(vextrel_handle* system);

/* __vextrel_down under the resource lock (nests inside a lock the caller holds). */
int32_t vextrel_down(vextrel_handle* system);

/* Switches off the supplies of the zeta-family module on connector `con` (0, 4, 8 or 12) of
 * motherboard `mb`: nothing when the module reports them off already. The first failing I2C
 * transfer is returned; E_VEXTREL_INTERNAL_ERROR for another connector code. */
int32_t zeta_power_down(vextrel_handle* system, int32_t mb, int32_t con);

/* Switches off the supplies, PVIO enables and power groups of the kappa-family module on
 * connector `con` of motherboard `mb`, in the module's order. A module whose controller does not
 * answer is left alone (E_VEXTREL_OK). The first failing I2C transfer is returned, with the
 * supplies switched off before it left off. */
int32_t kappa_power_down(vextrel_handle* system, int32_t mb, int32_t con);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
