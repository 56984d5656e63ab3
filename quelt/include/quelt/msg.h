/* Message words, headers, routing and module addresses. All operations may run in any thread. */
#ifndef QUELT_MSG_H
#define QUELT_MSG_H

#include <stdbool.h>

#include "quelt/types.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

enum {
    QUELT_CMD_IDENTIFY = 0x02,
    QUELT_CMD_ROUTE = 0x04,
    QUELT_CMD_ERROR_MSG = 0x05,
    QUELT_CMD_ENCRYPTION = 0x07,
    QUELT_CMD_JTAG_ROUTING = 0x11,
    QUELT_CMD_READ = 0x20,
    QUELT_CMD_WRITE = 0x21,
    QUELT_CMD_WRITE_ACK = 0x22,
    QUELT_CMD_23 = 0x23,
    QUELT_CMD_24 = 0x24
};

/* Largest payload of one message, and the receive path's buffer limits. */
#define QUELT_MAX_PAYLOAD 65535u

/* Header word for the four fields, with its check word filled in. */
quelt_msg quelt_header_create(uint8_t cmd, uint8_t param, uint16_t length, uint16_t tag);
/* True when bits 48-63 hold the check of bits 0-47. */
bool quelt_header_is_valid(quelt_msg header);
/* Same check through a pointer; a null pointer is not valid. */
bool quelt_header_ptr_is_valid(const quelt_msg* header);
/* Fields of a header; a null pointer reads as 0. */
uint8_t quelt_header_get_cmd(const quelt_msg* header);
uint8_t quelt_header_get_param(const quelt_msg* header);
uint16_t quelt_header_get_tag(const quelt_msg* header);
uint16_t quelt_header_get_length(const quelt_msg* header);

/* Number of router levels of an address. */
uint8_t quelt_addr_depth(const quelt_addr_t* addr);
/* Copies the n + 1 bytes of `src` to `dst`; returns `dst`. */
quelt_addr_t* quelt_addr_copy(quelt_addr_t* dst, const quelt_addr_t* src);
/* Appends the ports of `tail` behind those of `addr` (the result is clamped to 127 levels);
 * returns `addr`. */
quelt_addr_t* quelt_addr_append(quelt_addr_t* addr, const quelt_addr_t* tail);
/* -1, 0 or 1: fewer levels is smaller; then the first differing port, unsigned. */
int quelt_addr_compare(const quelt_addr_t* a, const quelt_addr_t* b);
/* New heap copy of n + 1 bytes, freed by the caller with free(); null when out of memory. */
quelt_addr_t* quelt_addr_dup(const quelt_addr_t* addr);
/* Printable form ("01-1a-02", "<root>") in the calling thread's ring of 40 buffers: it stays
 * valid for the next 39 conversions of the same thread. Never freed by the caller. */
const char* quelt_addr_to_string(const quelt_addr_t* addr);
/* Parses "01-1a-02"; ill-formed text (or more than 127 levels) gives the root. The result lives
 * in a per-thread buffer overwritten by the thread's next call. */
const quelt_addr_t* quelt_addr_from_string(const char* text);

/* Takes apart a routed message of `count` words: `addr` (QUELT_ADDR_SIZE bytes) receives the
 * sender path, `*msg` points at the message header inside `words` and `*msg_words` is the header
 * plus payload count. E_QUELT_MSG_INVALID on a bad header, a length mismatch or more than 127
 * routing levels. */
quelt_status quelt_message_parse(const quelt_msg* words, uint32_t count, quelt_addr_t* addr,
                                 const quelt_msg** msg, uint32_t* msg_words);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
