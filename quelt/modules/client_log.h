// Log lines spoken on behalf of a named operation, for helpers shared by several operations.
#ifndef QUELT_MODULES_CLIENT_LOG_H
#define QUELT_MODULES_CLIENT_LOG_H

#include "core/log_internal.h"

// Prefixes the level tag and the caller's name; __VA_OPT__ drops the comma when the format takes
// no arguments.
#define QLOG_ERROR_AS(caller, fmt, ...) \
    QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): " fmt, caller __VA_OPT__(, ) __VA_ARGS__)

// Formats only when the debug bit is set. The do-while wrapper makes the macro act as one
// statement after an unbraced if.
#define QLOG_INFO_AS(bit, caller, fmt, ...)                     \
    do {                                                        \
        if (quelt_get_debug_flags() & (bit))                    \
            QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : %s(): " fmt, \
                      caller __VA_OPT__(, ) __VA_ARGS__);       \
    } while (0)

#define QLOG_WARNING_AT_AS(bit, caller, fmt, ...)                  \
    do {                                                           \
        if (quelt_get_debug_flags() & (bit))                       \
            QUELT_SAY(QUELT_LEVEL_WARNING, "WARNING : %s(): " fmt, \
                      caller __VA_OPT__(, ) __VA_ARGS__);          \
    } while (0)

#endif
