/* Backend records and the per-domain backend registry. */
#ifndef QUELT_BACKEND_H
#define QUELT_BACKEND_H

#include <stdbool.h>

#include "quelt/types.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* A link backend: the operations the domain calls, and its private state for the domain.
 * `read` is called only by the receive thread: it delivers 0..*count whole words and sets
 * *count; it must return at least every 250 ms, or as soon as the domain's wake-up descriptor
 * (quelt_domain_wake_fd) becomes readable, so the thread can stop. `write` is called under the
 * domain's write lock, possibly while `read` runs; it sends all words or fails. */
typedef struct quelt_backend {
    char* name;
    quelt_status (*open)(quelt_domain* domain);
    quelt_status (*read)(quelt_domain* domain, quelt_msg* buffer, uint32_t* count);
    quelt_status (*write)(quelt_domain* domain, const quelt_msg* words, uint32_t count);
    quelt_status (*close)(quelt_domain* domain);
    quelt_status (*timestamp)(quelt_domain* domain, char* buffer);
    quelt_status (*usleep)(quelt_domain* domain, uint32_t microseconds);
    void* backend_internals;
} quelt_backend;

#define QUELT_MAX_BACKENDS 128

/* Registry operations; called by the domain open and close (and by tests that add a backend of
 * their own before activating it). */
quelt_status quelt_backend_init(quelt_domain* domain);
quelt_status quelt_backend_register(quelt_domain* domain, const quelt_backend* backend);
quelt_status quelt_backend_activate_by_name(quelt_domain* domain, const char* name);
quelt_status quelt_backend_activate_default(quelt_domain* domain);
quelt_status quelt_backend_open_active(quelt_domain* domain);
quelt_status quelt_backend_close_active(quelt_domain* domain);
quelt_status quelt_backend_destroy(quelt_domain* domain);

/* Adds a backend to every domain opened from now on, behind the built-in ones (a simulator
 * link, or a test backend). The record is copied. Call it before opening domains; any thread,
 * but not concurrently with an open. E_QUELT_OUT_OF_MEM when 128 records would be exceeded. */
quelt_status quelt_backend_register_global(const quelt_backend* backend);

/* The active backend record (null until one is chosen) and the encryption slot. */
quelt_backend* quelt_backend_get_active(quelt_domain* domain);
quelt_backend* quelt_backend_get_encryption(quelt_domain* domain);

/* Private state of the active backend, allocated by its open and freed by its close. */
quelt_status quelt_backend_internals_malloc(quelt_domain* domain, uint32_t size);
void* quelt_backend_get_internals(quelt_domain* domain);
quelt_status quelt_backend_internals_free(quelt_domain* domain);
quelt_status quelt_backend_internals_encryption_malloc(quelt_domain* domain, uint32_t size);
void* quelt_backend_get_encryption_internals(quelt_domain* domain);
quelt_status quelt_backend_internals_encryption_free(quelt_domain* domain);

/* Time of day "%02d:%02d:%02d.%03d" into `buffer` (at least 13 characters), and a pause in
 * microseconds, both through the active backend. Any thread. */
quelt_status quelt_backend_timestamp(quelt_domain* domain, char* buffer);
quelt_status quelt_backend_usleep(quelt_domain* domain, uint32_t microseconds);

/* Shared implementations of the two services for link backends. */
quelt_status quelt_backend_generic_timestamp(quelt_domain* domain, char* buffer);
quelt_status quelt_backend_generic_usleep(quelt_domain* domain, uint32_t microseconds);

/* Descriptor that becomes readable when the receive thread is asked to stop. Blocking backend
 * reads poll it beside their own descriptor and return 0 words when it fires. */
int quelt_domain_wake_fd(quelt_domain* domain);
/* Set by a backend whose read returns from time to time even without data. */
void quelt_domain_set_read_thread_stoppable(quelt_domain* domain, bool stoppable);

/* Registration of the built-in backends, in registry order. */
quelt_status quelt_backend_serial_register(quelt_domain* domain);
quelt_status quelt_backend_tcp_register(quelt_domain* domain);
quelt_status quelt_backend_tcp_server_register(quelt_domain* domain);
quelt_status quelt_backend_pcie_register(quelt_domain* domain);
quelt_status quelt_backend_encryption_register(quelt_domain* domain);
/* The "hub" backend: the link is a hub's Unix-domain socket ("backends.hub.socket"), shared with
 * the hub's other programs. Registered after the built-in link backends. */
quelt_status quelt_backend_hub_register(quelt_domain* domain);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
