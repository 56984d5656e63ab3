/* Domain lifecycle, write path and read path. */
#ifndef QUELT_DOMAIN_H
#define QUELT_DOMAIN_H

#include <libconfig.h>
#include <stdbool.h>

#include "quelt/fifo.h"
#include "quelt/types.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Size of the write buffer in words: the largest message with 127 routing headers. */
#define QUELT_WRITE_BUFFER_WORDS 131070u
/* Receive buffer (whole routed message) and decoded-message entry (header plus payload). */
#define QUELT_READ_BUFFER_WORDS 65535u
#define QUELT_DECODED_ENTRY_WORDS 65406u

/* Opens a domain from the caller's configuration. The domain keeps a reference to `config`,
 * which must outlive it (or be handed over with quelt_domain_set_config_owned). On success
 * *domain is the new domain; on failure it is null and nothing is left behind. Caller's thread;
 * starts the domain's receive thread. */
quelt_status quelt_open_by_config_handle(quelt_domain** domain, config_t* config);
/* Stops the receive thread, closes the backend and frees everything; *domain becomes null. A
 * null domain gives E_QUELT_OK. Must not run concurrently with any other use of the domain. */
quelt_status quelt_close(quelt_domain** domain);

/* The configuration the domain was opened with (for lookups of the system library and the
 * backends). */
config_t* quelt_domain_config(quelt_domain* domain);
/* When set, quelt_close destroys the configuration (config_destroy) and frees it (free()). */
void quelt_domain_set_config_owned(quelt_domain* domain, bool owned);

/* Sends one message (header and its `length` payload words) to the module at `addr`, complete,
 * before it returns. Any thread; holds the write lock throughout. */
quelt_status quelt_write(quelt_domain* domain, const quelt_addr_t* addr, const quelt_msg* msg);
/* Building blocks for clients that compose several messages and commit once; call them between
 * quelt_write_lock and quelt_write_unlock. */
quelt_status quelt_write_enqueue_header(quelt_domain* domain, const quelt_addr_t* addr,
                                        quelt_msg header);
quelt_status quelt_write_enqueue_payload(quelt_domain* domain, const quelt_msg* words,
                                         uint16_t count);
quelt_status quelt_write_commit(quelt_domain* domain);
void quelt_write_lock(quelt_domain* domain);
void quelt_write_unlock(quelt_domain* domain);

/* Takes the oldest received answer from `addr` and copies up to `max_words` words of it (header
 * first) into `buffer`; a longer answer is cut, its header still tells the full length. Answers
 * are matched per address: a reader never sees or waits behind an answer from another address,
 * so threads may talk to different modules of one domain at the same time (two readers of one
 * address take its answers in turn). An answer that arrives before its reader asks is held for
 * it; held answers that nobody asks for are dropped, oldest first, once they would take more
 * than four largest messages. quelt_read waits without limit; quelt_read_timeout waits up to
 * `timeout_ms` for each wait (0: no limit) and returns E_QUELT_TIMEOUT, after which the answer,
 * when it comes, goes to the next reader of `addr`. When the receive thread has stopped, both
 * return the status it stopped with. Any thread; no allocation once the address has been read
 * from before. */
quelt_status quelt_read(quelt_domain* domain, const quelt_addr_t* addr, quelt_msg* buffer,
                        uint16_t max_words);
quelt_status quelt_read_timeout(quelt_domain* domain, const quelt_addr_t* addr, quelt_msg* buffer,
                                uint16_t max_words, uint32_t timeout_ms);

/* Routes the payload of messages from `addr` with command `data_cmd` into `fifo`, and turns
 * messages with `flush_cmd` into a flush of it. `addr` and `fifo` stay owned by the caller and
 * valid until it unregisters. With `blocking`, the receive thread waits for room in a full ring
 * (an unregistration or close ends that wait); otherwise a full ring overflows.
 * E_QUELT_WRONG_PARAMETER when the pair is registered already. */
quelt_status quelt_register_upstream_fifo_ex(quelt_domain* domain, const quelt_addr_t* addr,
                                             uint8_t data_cmd, uint8_t flush_cmd, quelt_fifo* fifo,
                                             bool blocking);
quelt_status quelt_register_upstream_fifo_with_flush(quelt_domain* domain, const quelt_addr_t* addr,
                                                     uint8_t data_cmd, uint8_t flush_cmd,
                                                     quelt_fifo* fifo, bool blocking);
/* Removes a registration; once it returns the receive thread no longer touches the ring.
 * E_QUELT_WRONG_PARAMETER when the pair is not registered. */
quelt_status quelt_unregister_upstream_fifo(quelt_domain* domain, const quelt_addr_t* addr,
                                            uint8_t data_cmd);

/* Number of answers dropped so far: held answers nobody asked for, and answers that came after
 * their module client had given up waiting. Any thread. */
uint64_t quelt_domain_dropped_answers(quelt_domain* domain);

/* Status the receive thread stopped with; 0 while it runs. */
quelt_status quelt_domain_thread_status(quelt_domain* domain);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
