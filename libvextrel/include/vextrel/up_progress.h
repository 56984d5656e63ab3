/* The steps of a bring-up as they happen: each step is recognised by the message line that
 * begins it, so programs that show progress (vextrel_up's summary, a caller's progress bar) see
 * the same steps in the same order.
 *
 * Steps are numbered in the order a whole bring-up runs them; a partial run (a dry run, a
 * single step) skips numbers. */
#ifndef VEXTREL_UP_PROGRESS_H
#define VEXTREL_UP_PROGRESS_H

#include <stdint.h>

#include "vextrel/handle.h"
#include "vextrel/up.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Number of steps a whole bring-up runs. */
int32_t vextrel_up_step_count(void);

/* Whether the message text `text` (without its prefix) ends the step before it. When it does,
 * *step is the name of the step it begins and *index its number (0-based), or *step is null and
 * *index the step count when it ends the last one. Either pointer may be null. Pure; any thread. */
int vextrel_up_step_boundary(const char* text, const char** step, int32_t* index);

/* Called as each step begins (`step` its name, `index` its number, `count` the step count), and
 * once with a null step and `index` equal to `count` when a bring-up ended with success. Runs on
 * the caller's thread of vextrel_up_observed; `user` is the caller's. */
typedef void (*vextrel_up_step_callback)(const char* step, int32_t index, int32_t count,
                                         void* user);

/* xr_vextrel_up with `options`, calling `callback` (may be null) at each step. The messages
 * still reach the handler installed before the call, which is installed again on return. One
 * observed bring-up at a time in a process: a second, concurrent one gives E_VEXTREL_BUSY
 * without running. Returns the bring-up's status; E_VEXTREL_WRONG_PARAMETER for null options. */
int32_t vextrel_up_observed(vextrel_handle* system, const vextrel_up_options* options,
                            vextrel_up_step_callback callback, void* user);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
