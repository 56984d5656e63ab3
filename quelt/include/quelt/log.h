/* The process-wide message handler, debug flag word and trace file. */
#ifndef QUELT_LOG_H
#define QUELT_LOG_H

#include "quelt/types.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

enum {
    QUELT_LEVEL_INFO = 0,
    QUELT_LEVEL_WARNING = 1,
    QUELT_LEVEL_ERROR = 2,
    QUELT_LEVEL_DEBUG = 3
};

/* Debug flag groups: INFO lines of a group appear only while its bit is set. */
enum {
    QUELT_DEBUG_CORE = 0x1,
    QUELT_DEBUG_BACKEND = 0x2,
    QUELT_DEBUG_TCP_WORDS = 0x4,
    QUELT_DEBUG_IDENTIFY = 0x8,
    QUELT_DEBUG_AXI = 0x20,
    QUELT_DEBUG_ENCRYPTION_IDENTIFY = 0x40,
    QUELT_DEBUG_REGIF = 0x400,
    QUELT_DEBUG_CONFIG_IF = 0x1000,
    QUELT_DEBUG_MBOX = 0x2000,
    QUELT_DEBUG_UPSTREAM = 0x8000,
    QUELT_DEBUG_LOCK = 0x40000
};

/* printf-style handler receiving (level, format, arguments). It is called from every thread of
 * the library, the receive threads included, without a lock, so it must be thread-safe. */
typedef int (*quelt_message_handler)(int level, const char* format, ...) QUELT_PRINTF(2, 3);

/* Installs `handler` for the whole process (null restores the default). Any thread. */
quelt_status quelt_set_message_handler(quelt_message_handler handler);

/* The handler installed at start: formats the message onto stderr, whatever the level. */
int quelt_default_message_handler(int level, const char* format, ...) QUELT_PRINTF(2, 3);

/* The process-wide debug flag word. It is set from the "debug" setting when a domain opens;
 * tests and tools may also set it directly. Reads and writes are atomic. */
uint32_t quelt_get_debug_flags(void);
void quelt_set_debug_flags(uint32_t flags);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
