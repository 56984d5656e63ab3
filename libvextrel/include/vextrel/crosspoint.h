/* SN65LVCP408 crosspoint switches of the second-generation motherboards: which of the eight inputs
 * drives each of the eight outputs. One register per output (the register number is the output
 * number); bits 5..7 hold the input, bits 0, 1, 3 and 4 are settings that an input change keeps,
 * bit 2 is cleared by it.
 *
 * Threads: called by the clock management under the system resource lock it holds, on that
 * thread; the operations take no lock. In simulation they touch no device. */
#ifndef VEXTREL_CROSSPOINT_H
#define VEXTREL_CROSSPOINT_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Routes input `input_channel` (0..7) to output `output_channel` (0..7) of the switch at `dev`
 * below `partial` on motherboard `mb_index`. A channel outside 0..7 is E_VEXTREL_WRONG_PARAMETER
 * before any access; a failed read or write returns its status. */
int32_t i2c_sn65lvcp408_set_output_channel(vextrel_handle* system, int32_t mb_index,
                                           const uint8_t* partial, uint8_t dev,
                                           uint32_t input_channel, uint32_t output_channel);

/* Reads which input drives `output_channel` into `*input_channel`. Returns -1 for an output
 * channel above 7 (nothing read), else the read's status; in simulation 0 without reading
 * (`*input_channel` untouched). */
int32_t i2c_sn65lvcp408_get_output_channel(vextrel_handle* system, int32_t mb_index,
                                           const uint8_t* partial, uint8_t dev,
                                           uint32_t* input_channel, uint32_t output_channel);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
