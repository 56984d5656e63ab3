/* Clock generators, clock and sync multiplexers and sync generators of the motherboards.
 *
 * Every public operation takes the system resource lock around its inner (double underscore)
 * form and returns the lock's failure if it cannot be taken; the inner forms expect the caller
 * to hold it. All run on the caller's thread, one thread per handle. Motherboards count from 0;
 * a null handle or an index not below the motherboard count gives E_VEXTREL_MISSING_HANDLE.
 * Out-of-range settings are refused with their message before any register is written. Nothing
 * is undone on failure: a generator may be left half-programmed and the caller repeats the
 * set-up. */
#ifndef VEXTREL_CLOCK_MGMT_H
#define VEXTREL_CLOCK_MGMT_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

struct quelt_axim;

/* Generator reference sources. */
enum {
    VEXTREL_CLKGEN_125MHZ = 0,
    VEXTREL_CLKGEN_18MHZ = 1,
    VEXTREL_CLKGEN_60MHZ = 2,
    VEXTREL_CLKGEN_EXT_0 = 3 /* .. 6 for EXT_CLK #0..#3 */
};

/* Multiplexer source codes. */
enum {
    VEXTREL_MUX_PREV_MB = 0,
    VEXTREL_MUX_NEXT_MB = 1,
    VEXTREL_MUX_GENERATOR = 2,
    VEXTREL_MUX_USER_FPGA_1 = 3, /* site A1 or C1 */
    VEXTREL_MUX_DIRECT = 5,      /* clock multiplexer only */
    VEXTREL_MUX_USER_FPGA_3 = 7  /* site A3 or C3 */
};

/* Polls (1 ms apart) of a programmed generator's lock (second generation: the lock flags; first
 * generation: the clock's state) before a generator that does not lock gives E_QUELT_TIMEOUT. */
#define VEXTREL_CLKGEN_LOCK_POLLS 1000

/* Programs the generator of clock 1..7 from reference `source` (VEXTREL_CLKGEN_*) for
 * reference x multiply / divide, with `phase` in 1/1,000 degree and `duty` in 1/100,000.
 * Checks, in this order: reference 10..400 MHz, multiplier 5..64, divider 1..128, VCO
 * 600..1200 MHz (E_VEXTREL_WRONG_PARAMETER). An external reference without a signal gives
 * E_VEXTREL_WRONG_CLOCKFREQUENCY. A generator that does not lock gives E_QUELT_TIMEOUT where its
 * lock can be read: always on second-generation boards; on first-generation boards when the
 * controller reports clock states (revision above 461, or simulation) or when the clock's
 * multiplexer takes the generator (as the configuration-driven set-up routes it first). Otherwise
 * the first-generation call ends once the reconfiguration sequence is written.
 * Second-generation boards check the generator's measured input and output frequencies and give
 * E_VEXTREL_INTERNAL_ERROR when they stay wrong. */
int32_t vextrel_acm_setup_clkgen(vextrel_handle* handle, int32_t mb, int32_t clock, int32_t source,
                                 int32_t multiply, int32_t divide, int32_t phase, int32_t duty);
int32_t __vextrel_acm_setup_clkgen(vextrel_handle* handle, int32_t mb, int32_t clock,
                                   int32_t source, int32_t multiply, int32_t divide, int32_t phase,
                                   int32_t duty);

/* Sets the multiplexer of clock 0..7 to source code `source` (VEXTREL_MUX_*). */
int32_t vextrel_acm_setup_clkmux(vextrel_handle* handle, int32_t mb, int32_t clock, int32_t source);
int32_t __vextrel_acm_setup_clkmux(vextrel_handle* handle, int32_t mb, int32_t clock,
                                   int32_t source);

/* Sets the multiplexer of sync 0..7 (VEXTREL_MUX_DIRECT is not a sync source). */
int32_t vextrel_acm_setup_syncmux(vextrel_handle* handle, int32_t mb, int32_t sync, int32_t source);
int32_t __vextrel_acm_setup_syncmux(vextrel_handle* handle, int32_t mb, int32_t sync,
                                    int32_t source);

/* Reads back the source code of a clock or sync multiplexer of a second-generation board from
 * its crossbar, without the resource lock (the caller holds it when it needs it). */
int32_t vextrel_acm_get_clkmux(vextrel_handle* handle, int32_t mb, int32_t clock, int32_t* source);
int32_t vextrel_acm_get_syncmux(vextrel_handle* handle, int32_t mb, int32_t sync, int32_t* source);

/* Sets sync generator 0..7: strobe sources 0..3 (EXT_0..EXT_3; above 3 none) and the event
 * pause. First-generation boards need clock and sync `generator` driven by the generator. */
int32_t vextrel_acm_setup_syncgen(vextrel_handle* handle, int32_t mb, int32_t generator,
                                  int32_t strobe1, int32_t strobe2, uint16_t pause);
int32_t __vextrel_acm_setup_syncgen(vextrel_handle* handle, int32_t mb, int32_t generator,
                                    int32_t strobe1, int32_t strobe2, uint16_t pause);

/* Extra delay in motherboard clock cycles that lets a sync event generated at `mb_hz` reach a
 * user clock of `user_hz`; E_VEXTREL_WRONG_PARAMETER (negative) when no 16-bit delay can. */
int32_t vextrel_acm_syncgen_delay(uint32_t mb_hz, uint32_t user_hz);

/* Sends sync event `event` to clock 0..7 with `mask` 1..63 (the user FPGAs it reaches) and the
 * flag bit. The clock must run (except on boards of hardware revision 13..15):
 * E_VEXTREL_WRONG_CLOCKFREQUENCY otherwise. */
int32_t vextrel_acm_sync_event_mask(vextrel_handle* handle, int32_t mb, int32_t clock,
                                    int32_t event, int32_t mask, int32_t flag);
int32_t __vextrel_acm_sync_event_mask(vextrel_handle* handle, int32_t mb, int32_t clock,
                                      int32_t event, int32_t mask, int32_t flag);

/* Second-generation generator programming through the AXI window of `axi` (the board's AXI
 * master; the caller holds the resource lock). ConfigureMBClock programs clock 1..7 for
 * multiply / divide and waits for its status (E_QUELT_TIMEOUT when it stays 0); ResetMBClock
 * resets it until it reports lock (E_QUELT_TIMEOUT after 5 resets). Clock 0 is fixed:
 * E_QUELT_WRONG_PARAMETER. */
int32_t ConfigureMBClock(int32_t multiply, int32_t divide, int32_t clock, struct quelt_axim* axi);
int32_t ResetMBClock(int32_t clock, struct quelt_axim* axi);

/* Loads the default configuration (reference input 5, 55 / 10) into generator 1..7 of a
 * second-generation board and resets it. The caller holds the resource lock. */
int32_t vextrel_acm_default_clkgen(vextrel_handle* handle, int32_t mb, int32_t clock);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
