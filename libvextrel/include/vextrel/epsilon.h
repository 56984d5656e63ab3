/* SLT4-R3 motherboards (board family epsilon): the two voltage monitors that the open sets up.
 * The communication FPGAs of the sites are configured by the bring-up. */
#ifndef VEXTREL_EPSILON_H
#define VEXTREL_EPSILON_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The two converters that monitor the board's voltages, on the motherboard's own I2C bus. */
#define EPSILON_VOLTAGE_MONITOR_A 0x21
#define EPSILON_VOLTAGE_MONITOR_B 0x22

/* Partial hierarchical I2C address of the motherboard's own bus, {1, 4}: the `partial` argument
 * the open passes below. */
extern const uint8_t epsilon_motherboard_bus[2];

/* Sets the limit registers of every channel of both voltage monitors, through the motherboard's
 * management channel (its housekeeping, which must be initialised). `partial` is the partial
 * hierarchical I2C address of the motherboard's bus (epsilon_motherboard_bus). Called by the open
 * for every SLT4-R3 motherboard, under the resource lock it holds, on its thread. The first failing
 * write is returned; E_VEXTREL_MISSING_HANDLE for a null record or address. */
int32_t epsilon_init_voltage_monitors(vextrel_motherboard* mb, const uint8_t* partial);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
