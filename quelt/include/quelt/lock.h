/* Lock module client: a hardware mutex shared by every host of a system. */
#ifndef QUELT_LOCK_H
#define QUELT_LOCK_H

#include "quelt/identify.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Asks for the lock; the hardware frees it by itself `timeout` milliseconds after it was granted
 * (the 64-bit time-out is passed as two halves, low first). E_QUELT_OK when granted,
 * E_QUELT_LOCK_DENIED when another holder has it, E_QUELT_INTERNAL_ERROR for any other answer.
 * Never retries; the answer is awaited at most QUELT_MODULE_ANSWER_TIMEOUT_MS (E_QUELT_TIMEOUT).
 * Any thread; a null or stale handle gives E_QUELT_MODULE_INVALID and sends nothing. */
quelt_status quelt_lock_request(quelt_module* module, uint32_t timeout_low, uint32_t timeout_high);
/* Gives the lock back; no answer. */
quelt_status quelt_lock_release(quelt_module* module);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
