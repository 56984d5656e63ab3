/* Word FIFO: a bounded ring of 64-bit words between one producer and one consumer thread. */
#ifndef QUELT_FIFO_H
#define QUELT_FIFO_H

#include <stdbool.h>

#include "quelt/types.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Opaque ring; created with quelt_fifo_create or embedded by the library. */
typedef struct quelt_fifo quelt_fifo;

/* Allocates a ring record (for C callers that cannot embed it); the ring itself still needs
 * quelt_fifo_init. Freed with quelt_fifo_free after quelt_fifo_destroy. */
quelt_fifo* quelt_fifo_create(void);
void quelt_fifo_free(quelt_fifo* fifo);

/* Allocates 2^k words (holding 2^k - 1), clears both indices, overflow and flush. k is 1..30;
 * E_QUELT_WRONG_PARAMETER otherwise, E_QUELT_OUT_OF_MEM on allocation failure. */
quelt_status quelt_fifo_init(quelt_fifo* fifo, uint32_t k);
/* Drops the content (keeps overflow and flush) and wakes a waiting producer. */
void quelt_fifo_reset(quelt_fifo* fifo);
/* Frees the ring. No thread may use it any more; unregister it from its domain first. */
void quelt_fifo_destroy(quelt_fifo* fifo);

/* Producer: writes all `count` words, waiting for room without limit. */
quelt_status quelt_fifo_write(quelt_fifo* fifo, const quelt_msg* words, uint32_t count);
/* Producer: like quelt_fifo_write, but a full ring sets the sticky overflow state and returns
 * E_QUELT_FIFO_OVERFLOW (the words already placed stay in the ring). */
quelt_status quelt_fifo_write_nonblocking(quelt_fifo* fifo, const quelt_msg* words, uint32_t count);

/* Consumer: reads *count words; each wait on an empty ring lasts up to `timeout_ms` (0: no
 * limit), counted from the last word that came. On E_QUELT_TIMEOUT *count holds the words
 * copied. The reader sleeps until the words it still needs are in (or half the ring, whichever
 * is fewer), so a long read wakes once per stretch and not once per message. Flush requests are
 * ignored. */
quelt_status quelt_fifo_read(quelt_fifo* fifo, quelt_msg* buffer, uint32_t* count,
                             uint32_t timeout_ms);
/* Consumer: as quelt_fifo_read, but returns E_QUELT_FIFO_FLUSH (with *count words copied) when
 * it meets a flush request on an empty ring. */
quelt_status quelt_fifo_read_flush(quelt_fifo* fifo, quelt_msg* buffer, uint32_t* count,
                                   uint32_t timeout_ms);
/* Raises the flush request and wakes the consumer. Always E_QUELT_OK. */
quelt_status quelt_fifo_flush(quelt_fifo* fifo);

/* Number of words in the ring now (for diagnostics and tests). */
uint32_t quelt_fifo_fill(quelt_fifo* fifo);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
