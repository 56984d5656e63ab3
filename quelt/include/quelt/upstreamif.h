/* Upstream interface client: streaming data words from a user design into a host-side ring. */
#ifndef QUELT_UPSTREAMIF_H
#define QUELT_UPSTREAMIF_H

#include <stdbool.h>

#include "quelt/identify.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Commands of the upstream interface. */
enum {
    QUELT_UPSTREAMIF_CMD_SETTINGS = 0x20,
    QUELT_UPSTREAMIF_CMD_CONTROL = 0x21,
    QUELT_UPSTREAMIF_CMD_DATA = 0x22,
    QUELT_UPSTREAMIF_CMD_FLUSH = 0x23,
    QUELT_UPSTREAMIF_CMD_CREDIT = 0x24
};
/* Largest message the receive path holds, and so the largest max/min message size. */
#define QUELT_UPSTREAMIF_MAX_MESSAGE_SIZE 65406u

/* One started-or-stopped stream of one module: its ring, registered with the domain for the
 * module's data and flush messages, and its credit counter. Opaque; owned by the caller from
 * quelt_upstreamif_init_ex until quelt_upstreamif_destroy. */
typedef struct quelt_upstreamif quelt_upstreamif;

/* Creates the handle and a ring of 2^buffer_size_exp words (holding 2^buffer_size_exp - 1),
 * registers the ring for the module's data (0x22) and flush (0x23) messages, blocking or not,
 * and reads the module's settings. Sizes are 1..QUELT_UPSTREAMIF_MAX_MESSAGE_SIZE words, min not
 * above max (E_QUELT_WRONG_PARAMETER, nothing sent); versions other than 1..4 give
 * E_QUELT_MODULE_INVALID. On any failure *handle stays null and nothing is left registered or
 * allocated. Caller's thread; the module's answer is awaited at most
 * QUELT_MODULE_ANSWER_TIMEOUT_MS. quelt_upstreamif_init is the blocking form. */
quelt_status quelt_upstreamif_init_ex(quelt_module* module, uint16_t max_message_size,
                                      uint16_t min_message_size, uint32_t buffer_size_exp,
                                      quelt_upstreamif** handle, bool blocking);
quelt_status quelt_upstreamif_init(quelt_module* module, uint16_t max_message_size,
                                   uint16_t min_message_size, uint32_t buffer_size_exp,
                                   quelt_upstreamif** handle);

/* Asks the module for its settings word and decodes it. */
quelt_status quelt_upstreamif_get_settings(quelt_module* module, uint8_t* version,
                                           uint16_t* max_message_size, uint16_t* min_message_size,
                                           uint32_t* fifo_exp, uint8_t* enabled);

/* Empties the ring and enables the transfer with the handle's sizes and blocking flag. Versions
 * 3 and 4 also get a first credit of what the ring holds (2^k - 1 words), so a blocking ring
 * never fills and the receive thread never waits on it. */
quelt_status quelt_upstreamif_start(quelt_upstreamif* handle);
/* Sends the stop control word only. */
quelt_status quelt_upstreamif_stop_ex(quelt_upstreamif* handle);
/* Stops, checks that the module reports the transfer disabled (else E_QUELT_INTERNAL_ERROR) and
 * empties the ring. */
quelt_status quelt_upstreamif_stop(quelt_upstreamif* handle);

/* Reads up to *count words from the ring; *count returns the words delivered. Each wait on an
 * empty ring lasts up to timeout_ms (0: no limit). Normal results: E_QUELT_OK, E_QUELT_TIMEOUT,
 * E_QUELT_FIFO_FLUSH (a flush met on an empty ring, when honour_flush is set) and, with
 * ignore_overflow, E_QUELT_FIFO_OVERFLOW. After an overflow the ring's content is not the
 * stream any more: *count is 0. Any other failure stops the transfer. Versions 3 and 4 with
 * blocking return a credit to the module each time min_message_size words have been read.
 * One reading thread per handle. quelt_upstreamif_get_data: no overflow ignored, flush honoured,
 * no time limit. */
quelt_status quelt_upstreamif_get_data_ex(quelt_upstreamif* handle, quelt_msg* buffer,
                                          uint32_t* count, bool ignore_overflow, bool honour_flush,
                                          uint32_t timeout_ms);
quelt_status quelt_upstreamif_get_data(quelt_upstreamif* handle, quelt_msg* buffer,
                                       uint32_t* count);

/* Unregisters the ring, frees it and the handle; *handle becomes null. A null handle gives
 * E_QUELT_OK. */
quelt_status quelt_upstreamif_destroy(quelt_upstreamif** handle);

/* Module version the handle found (1..4). */
uint32_t quelt_upstreamif_version(const quelt_upstreamif* handle);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
