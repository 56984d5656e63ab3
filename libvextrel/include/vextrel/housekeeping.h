/* The housekeeping channel: carries management packets between the host and the management
 * controller of one motherboard. On most motherboards it is the mailbox module; on an SLT4-R3 the
 * host writes packets into a window of controller FPGA registers and the answers come back
 * through an upstream interface module.
 *
 * The operations keep no lock of their own: callers run one exchange at a time per motherboard
 * under the system resource lock (vextrel_lock). Caller's thread; on the SLT4-R3 path the
 * transport's receive thread fills the upstream interface's FIFO. */
#ifndef VEXTREL_HOUSEKEEPING_H
#define VEXTREL_HOUSEKEEPING_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Controller FPGA registers of the SLT4-R3 path (16-bit registers). */
enum {
    VEXTREL_REG_CTRLFPGA_HK_STATUS = 7, /* non-zero while the previous packet is being taken */
    VEXTREL_REG_HK_CTLR = 10,           /* 2 reset, 1 start a transfer, 0 idle */
    VEXTREL_REG_HK_START = 1024         /* packet window, four registers per word */
};
#define VEXTREL_HK_RESET_BIT 2u
#define VEXTREL_HK_START_BIT 1u
#define VEXTREL_HK_EMPTY_BIT 0u
/* Registers of the packet window: an SLT4-R3 packet is at most 1,791 words. */
#define VEXTREL_HK_WINDOW_REGS 7167u
/* Upstream interface of the answers: message sizes in words and FIFO exponent. */
#define VEXTREL_HK_MAX_MESSAGE 2048u
#define VEXTREL_HK_MIN_MESSAGE 1023u
#define VEXTREL_HK_FIFO_EXP 13u
/* Receive area of the answers, in bytes (holds VEXTREL_HK_MAX_MESSAGE words and more). */
#define VEXTREL_HK_BUFFER_BYTES 65536u
/* How long a write waits for the previous packet to be taken over. */
#define VEXTREL_HK_STATUS_WAIT_S 3
/* How long a read waits for the first word of an answer before it reports nothing waiting. */
#define VEXTREL_HK_READ_POLL_MS 1u
/* How long a read waits for each further word of an answer that has begun to arrive. */
#define VEXTREL_HK_READ_WORD_TIMEOUT_MS 1000u

struct quelt_upstreamif;

/* The SLT4-R3 channel state, owned by the motherboard record's `hk` field from hk_init to
 * hk_deinit. */
typedef struct vextrel_hk {
    quelt_module* upstream_module;     /* copy of the record's hk_upstream */
    struct quelt_upstreamif* upstream; /* the open upstream interface */
    int32_t initialised;               /* `upstream` exists */
    int32_t started;                   /* its data transfer runs */
    uint64_t* buffer;                  /* VEXTREL_HK_BUFFER_BYTES receive area */
} vextrel_hk;

/* SLT4-R3: resets the controller's housekeeping logic and opens and starts the upstream interface
 * at mb->hk_upstream. On failure everything it set up is released and mb->hk stays null. Called
 * by the open for SLT4-R3 motherboards only. */
int32_t hk_init(vextrel_motherboard* mb);

/* Stops and destroys the upstream interface and frees the state; mb->hk becomes null. A failure
 * keeps what is left so the caller may try again. Nothing to do (E_VEXTREL_OK) without state. */
int32_t hk_deinit(vextrel_motherboard* mb);

/* Sends one packet of `count` words. Mailbox: each busy answer costs one of *retries (and 1 ms).
 * SLT4-R3: waits up to 3 s for the previous packet to be taken over (E_VEXTREL_INTERNAL_ERROR
 * then), refuses more than 1,791 words (E_QUELT_MSG_TOO_LONG); *retries is not used. Without a
 * channel (no mailbox, or SLT4-R3 without hk_init) E_QUELT_MODULE_INVALID. */
int32_t hk_write(vextrel_motherboard* mb, uint32_t count, const uint64_t* data, uint32_t* retries);

/* Fetches the next packet the controller sent. On entry *count is the capacity of `data` in
 * words; on return the number of words copied, 0 when nothing was waiting. A packet larger than
 * the capacity gives E_QUELT_MBOX_BUFFER_TO_SMALL with the words that fit copied and counted.
 * SLT4-R3: a packet whose words stop arriving gives E_QUELT_TIMEOUT. Without a channel
 * E_QUELT_MODULE_INVALID. */
int32_t hk_read(vextrel_motherboard* mb, uint32_t* count, uint64_t* data);

/* Debug report (bit 0x02) of the settings of the upstream interface `module`. */
int32_t hk_report_current_module_settings(int32_t number, quelt_module* module);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
