/* Register-interface client: runs of 8/16/32/64-bit registers. */
#ifndef QUELT_REGIF_H
#define QUELT_REGIF_H

#include <stdbool.h>

#include "quelt/identify.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Register runs travel packed without gaps, eight bytes to a 64-bit word, the first register in
 * the least significant bytes of the first data word; `data` holds reg_range * width / 8 bytes
 * in the same order. Widths other than 8, 16, 32 and 64 are refused with
 * E_QUELT_WRONG_PARAMETER, as is a reg_range of 0.
 *
 * The client keeps no state. Each call writes one request and reads one answer from the
 * module's address; answers are matched per module, so threads may use different modules of one
 * domain at the same time (callers serialise the use of one module). An answer that comes after
 * its call gave up waiting is dropped, never taken for the next call's answer. No allocation
 * once the module has been used. Any thread. A null or stale handle gives E_QUELT_MODULE_INVALID
 * (see quelt_module_is_valid for what counts as stale); a null `data` gives
 * E_QUELT_WRONG_PARAMETER; both are refused before anything is sent. */

/* Reads `reg_range` registers from `addr` on into `data`. `timeout_ms` bounds the wait for the
 * answer (0: no limit). A run longer than one answer can carry (65,405 data words) is refused
 * with E_QUELT_WRONG_PARAMETER; a short answer leaves the missing bytes zero. */
quelt_status quelt_regif_read(quelt_module* module, uint16_t addr, uint16_t reg_range, void* data,
                              uint32_t width, uint32_t timeout_ms);
/* Writes `reg_range` registers from `data`. With `ack` the module's acknowledgement is awaited
 * (`timeout_ms`, 0: no limit) and anything else gives E_QUELT_MSG_INVALID. A run of more than
 * 65,533 registers gives E_QUELT_MSG_TOO_LONG before anything is sent. */
quelt_status quelt_regif_write(quelt_module* module, uint16_t addr, uint16_t reg_range,
                               const void* data, uint32_t width, bool ack, uint32_t timeout_ms);

/* Fixed-width forms; each waits at most QUELT_MODULE_ANSWER_TIMEOUT_MS for an answer.
 * Writes are acknowledged unless named _noack. */
quelt_status quelt_regif_read_16(quelt_module* module, uint16_t addr, uint16_t reg_range,
                                 uint16_t* data);
quelt_status quelt_regif_read_32(quelt_module* module, uint16_t addr, uint16_t reg_range,
                                 uint32_t* data);
quelt_status quelt_regif_read_64(quelt_module* module, uint16_t addr, uint16_t reg_range,
                                 uint64_t* data);
quelt_status quelt_regif_write_16(quelt_module* module, uint16_t addr, uint16_t reg_range,
                                  const uint16_t* data);
quelt_status quelt_regif_write_32(quelt_module* module, uint16_t addr, uint16_t reg_range,
                                  const uint32_t* data);
quelt_status quelt_regif_write_64(quelt_module* module, uint16_t addr, uint16_t reg_range,
                                  const uint64_t* data);
quelt_status quelt_regif_write_16_noack(quelt_module* module, uint16_t addr, uint16_t reg_range,
                                        const uint16_t* data);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
