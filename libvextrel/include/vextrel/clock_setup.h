/* Clock network set-up from the configuration file during the bring-up, and the processing of
 * the clock managers inside user designs that follows the FPGA configuration.
 *
 * Caller's thread; the bring-up holds the system resource lock around these operations (the
 * public operations they call take it again, which nests). The first failure ends an operation
 * with its status; what was set before stays set. */
#ifndef VEXTREL_CLOCK_SETUP_H
#define VEXTREL_CLOCK_SETUP_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The bring-up step that only evaluates the configuration ("cac"). */
#define VEXTREL_UP_STEP_CAC 2

/* For each motherboard and clock the multiplexer source code (VEXTREL_MUX_*, 2 when the
 * configuration leaves the clock alone), and the extra SYNC delay of its sync generator in
 * motherboard clock cycles. */
typedef struct vextrel_clock_matrix {
    int32_t source[VEXTREL_MAX_MOTHERBOARDS][8];
    uint16_t extra_sync_delay[VEXTREL_MAX_MOTHERBOARDS][8];
} vextrel_clock_matrix;

/* Sets clock and sync multiplexers, generators, external clock outputs and sync generators of
 * every motherboard from "system_configuration", aligns the clocks its neighbours receive, and
 * fills `matrix`. With `step` VEXTREL_UP_STEP_CAC only the configuration is evaluated and the
 * matrix filled. Malformed entries give E_VEXTREL_INTERNAL_ERROR, impossible choices
 * E_VEXTREL_CONFIG_WRONG_ENTRY; hardware failures their own status. */
int32_t setup_clock_sync(vextrel_handle* handle, int32_t step, vextrel_clock_matrix* matrix);

/* Fills `matrix` from the clock source settings alone; touches no hardware. */
int32_t setup_clk_mux_cfg_cac(vextrel_handle* handle, vextrel_clock_matrix* matrix);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
