/* The system resource lock: a hardware lock module shared by every host of a system, counted per
 * handle so that locked operations may call each other. Without a lock module it does nothing. */
#ifndef VEXTREL_LOCK_H
#define VEXTREL_LOCK_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Time-out sent with every request: the hardware frees the lock by itself after it. */
#define VEXTREL_LOCK_TIMEOUT_MS 600000ull
/* Pause after every request, granted or denied. */
#define VEXTREL_LOCK_PAUSE_MS 100u
/* A progress line is printed after this many further denied requests. */
#define VEXTREL_LOCK_RETRY_REPORT 10

/* Finds the lock module (the first module of type 11 the scan found) and clears the nesting
 * count; in simulation mode only clears. Called by the open after the scan, on the caller's
 * thread. Always E_VEXTREL_OK (a system without a lock module runs unlocked). */
int32_t vextrel_lock_init(vextrel_handle* handle);

/* Takes the lock, or deepens the hold when this handle has it already. A denied request is
 * retried every 100 ms for as long as another host holds the lock; the wait has no bound (the
 * holder's hardware time-out ends it). Any other failure of a request is returned. The count
 * belongs to the handle, not to a thread: one thread per handle. E_VEXTREL_MISSING_HANDLE for a
 * null handle. */
int32_t vextrel_lock(vextrel_handle* handle);

/* Undoes one vextrel_lock; the outermost one releases the hardware lock. A failed release is
 * returned with the hold kept (depth 1), so the caller may try again. Unlocking a lock that is not
 * held succeeds and sends nothing. */
int32_t vextrel_unlock(vextrel_handle* handle);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
