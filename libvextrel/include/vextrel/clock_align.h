/* Alignment of clocks that cross the cables between motherboards: for every hop of a clock the
 * alignment PLLs in the clock FPGAs at both ends are trained until the clock arrives in a fixed
 * relation to the sending board, and the hop is padded to 8 clock cycles.
 *
 * Caller's thread, one thread per handle. The public chain operation takes the system resource
 * lock; every other operation expects the caller to hold it. Register and transport failures
 * are returned unchanged. */
#ifndef VEXTREL_CLOCK_ALIGN_H
#define VEXTREL_CLOCK_ALIGN_H

#include <stdint.h>

#include "quelt/identify.h"
#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Register indices of an alignment PLL: 32 on first-generation blocks, 80 on second-generation
 * blocks. Each entry is a write mask and a value, both 0 at start; index 0 is never used. */
#define VEXTREL_PLL_IMAGE_SIZE 80
typedef struct vextrel_pll_image {
    uint16_t mask[VEXTREL_PLL_IMAGE_SIZE];
    uint16_t value[VEXTREL_PLL_IMAGE_SIZE];
} vextrel_pll_image;

/* Bounds of the waits the hardware ends: reads of the PLL port after an update and of the test
 * control after a start (E_VEXTREL_TIMEOUT when exceeded), and restarts of one hop whose votes
 * disagree or whose check fails (E_VEXTREL_TIMEOUT). */
#define VEXTREL_ALIGN_POLLS 1000
#define VEXTREL_ALIGN_RESTARTS 10

/* Aligns clock 0..7 generated (or received from a user FPGA) by motherboard `mb` on every hop of
 * the chain that receives it: forwards while the next board takes the clock from its previous
 * board, backwards while the previous board takes it from its next one. A clock outside 20..220
 * MHz (or below 22 MHz when any board is of the second generation) gives
 * E_VEXTREL_WRONG_CLOCKFREQUENCY before anything changes; a hop without response gives -1. */
int32_t vextrel_acm_synchronize_mb2mb(vextrel_handle* handle, int32_t mb, int32_t clock);
int32_t __vextrel_acm_synchronize_mb2mb(vextrel_handle* handle, int32_t mb, int32_t clock);

/* Aligns the hop of clock `clock` at `freq_hz` from board `src` (block `src_if`) to its neighbour
 * `dst` (block `dst_if`); the source PLL is initialised unless `src_initialised`. */
int32_t vextrel_acm_synchronize_mb2mb_channel(vextrel_handle* handle, int32_t clock,
                                              uint32_t freq_hz, quelt_module* src_if,
                                              quelt_module* dst_if, int32_t src, int32_t dst,
                                              int32_t src_initialised);

/* Puts the alignment PLL of clock `clock` behind `regif` into its training state for `clkdiv`
 * (first- and second-generation blocks). */
int32_t vextrel_mb2mb_pll_init(quelt_module* regif, int32_t clock, int32_t clkdiv);
int32_t vextrel_gen2_mb2mb_pll_init(quelt_module* regif, int32_t clock, int32_t clkdiv);

/* Sets the training counters of both ends of a hop to delay `delay` and phase `phase`. */
int32_t vextrel_mb2mb_pll_train(vextrel_handle* handle, int32_t src, int32_t dst,
                                quelt_module* src_if, quelt_module* dst_if, int32_t clock,
                                int32_t towards_next, int32_t clkdiv, int32_t delay, int32_t phase);

/* Writes `image` through the PLL port at base register `base` of a block of generation 1 or 2
 * and waits until the PLL has taken it. */
int32_t vextrel_clkfpga_pll_write(int32_t generation, quelt_module* regif, uint16_t base,
                                  const vextrel_pll_image* image);

/* Runs one trip-time test on the block of `clock`; *trip (in: the last trip time) becomes the
 * trip time in cycles, 0 when no test run came back. */
int32_t vextrel_acm_clkfpga_run_test(quelt_module* regif, int32_t clock, int32_t* trip);
int32_t vextrel_gen2_acm_clkfpga_run_test(quelt_module* regif, int32_t clock, int32_t* trip);

/* The correction in eighths of a VCO period for a hop from `src` to `dst`, chosen by the
 * revision of the source board's clock FPGAs, which all four (two per board) must share. */
int32_t vextrel_mb2mb_correction(vextrel_handle* handle, int32_t src, int32_t dst, int32_t clock,
                                 int32_t* correction);

/* The value occurring most often among `count` values (the first such on a tie), with its
 * number of occurrences in *occurrences. 0 with 0 occurrences for no values. */
int32_t vextrel_most_frequent(const int32_t* values, int32_t count, int32_t* occurrences);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
