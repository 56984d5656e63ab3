/* Basic types shared by every part of the transport library. */
#ifndef QUELT_TYPES_H
#define QUELT_TYPES_H

#include <stdint.h>

/* Marks printf-style functions and handler types, so the compiler checks every message's
 * arguments against its format. */
#if defined(__GNUC__)
#define QUELT_PRINTF(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define QUELT_PRINTF(format_index, first_arg)
#endif

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* One 64-bit word on the link. A message is an array of words: the header word, then `length`
 * payload words. */
typedef uint64_t quelt_msg;

/* A module address is a record of QUELT_ADDR_SIZE bytes: byte 0 is the number of router levels
 * n (0..QUELT_ADDR_MAX_LEVELS), bytes 1..n the router ports from the root downwards. It is
 * always passed by pointer to its first byte; declare one as `quelt_addr_t a[QUELT_ADDR_SIZE]`. */
typedef uint8_t quelt_addr_t;
#define QUELT_ADDR_SIZE 128
#define QUELT_ADDR_MAX_LEVELS 127

/* Every operation returns a status; 0 is success. */
typedef int32_t quelt_status;

/* One open connection to one module tree. Opaque: reach it only through the operations. */
typedef struct quelt_domain quelt_domain;

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
