/* Frequency measurement of the motherboard clocks and of the external clock inputs. The counters
 * in the clock and controller FPGAs count a clock's cycles while a gate of a 100 MHz reference
 * is open (10,000 reference cycles, 1,000 in simulation); a measurement is taken twice and
 * repeated until two successive counts agree within 1 %. */
#ifndef VEXTREL_CLOCK_H
#define VEXTREL_CLOCK_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Gate of the frequency counters in reference cycles. */
#define VEXTREL_MEASURE_GATE 10000u
#define VEXTREL_MEASURE_GATE_SIMULATION 1000u
/* Reads of a configuration register while waiting for a gate to close; a counter that never
 * finishes gives E_VEXTREL_TIMEOUT. The gate closes within 100 microseconds. */
#define VEXTREL_MEASURE_GATE_POLLS 1000
/* Measurement rounds (two counts each) before a clock that never settles gives
 * E_VEXTREL_TIMEOUT. */
#define VEXTREL_MEASURE_ROUNDS 10

/* Frequency in Hz of clock 0..7 of motherboard `mb` (0-based) into *freq_hz. The public form
 * takes the system resource lock around the inner one; the inner one expects the caller to hold
 * it. Caller's thread, one thread per handle.
 * E_VEXTREL_MISSING_HANDLE for a null handle or `mb` not below the motherboard count,
 * E_VEXTREL_WRONG_PARAMETER for a clock outside 0..7 or a null result, E_VEXTREL_TIMEOUT for a
 * counter that does not finish or a clock that does not settle; register access failures
 * unchanged. */
int32_t vextrel_acm_measure_clock(vextrel_handle* handle, int32_t mb, int32_t clock,
                                  uint32_t* freq_hz);
int32_t __vextrel_acm_measure_clock(vextrel_handle* handle, int32_t mb, int32_t clock,
                                    uint32_t* freq_hz);

/* Frequency in Hz of external clock input 0..3 of motherboard `mb`. On second-generation boards
 * the input must feed a clock generator (extclk_of_clock of the record) and the frequency comes
 * in 16 kHz steps; first-generation boards count it like a board clock. Locking and statuses as
 * for the board clocks. */
int32_t vextrel_acm_measure_extclk(vextrel_handle* handle, int32_t mb, int32_t extclk,
                                   uint32_t* freq_hz);
int32_t __vextrel_acm_measure_extclk(vextrel_handle* handle, int32_t mb, int32_t extclk,
                                     uint32_t* freq_hz);

/* Whether two successive counts agree within 1 % of the second one. Equal counts always agree
 * (a stopped clock counts 0 twice). Pure; any thread. */
int vextrel_measure_counts_agree(uint32_t first, uint32_t second);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
