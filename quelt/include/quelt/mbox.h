/* Mailbox client: one message of 64-bit words in each direction. */
#ifndef QUELT_MBOX_H
#define QUELT_MBOX_H

#include "quelt/identify.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Both operations keep no state and are matched to their answers by address only, through the
 * domain's one queue of received messages: callers serialise request/response traffic per
 * domain. Any thread. A null or stale handle gives
 * E_QUELT_MODULE_INVALID. Each answer is awaited at most QUELT_MODULE_ANSWER_TIMEOUT_MS
 * (E_QUELT_TIMEOUT). */

/* Fetches the next message the mailbox holds. On entry *count is the capacity of `data` in
 * words; on return it is the number of words copied. A message larger than the capacity gives
 * E_QUELT_MBOX_BUFFER_TO_SMALL with the words that fit copied and counted (the rest is lost).
 * A null `count`, or a null `data` with a capacity above 0, gives E_QUELT_WRONG_PARAMETER. */
quelt_status quelt_mbox_read(quelt_module* module, uint32_t* count, uint64_t* data);
/* Sends `count` words (at most 65,534, else E_QUELT_MSG_TOO_LONG) and waits for the mailbox to
 * accept them. Each busy answer costs one of *retries (decremented in place) and, after 1 ms,
 * a resend; when none are left the result is E_QUELT_MBOX_TIMEOUT. A null `retries`, or a null
 * `data` with a count above 0, gives E_QUELT_WRONG_PARAMETER before anything is sent. */
quelt_status quelt_mbox_write(quelt_module* module, uint32_t count, const uint64_t* data,
                              uint32_t* retries);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
