// Logging macros shared by every part of the transport library.
#ifndef QUELT_CORE_LOG_INTERNAL_H
#define QUELT_CORE_LOG_INTERNAL_H

#include <atomic>

#include "quelt/log.h"

namespace quelt {
quelt_message_handler current_handler();
// The debug flag word (quelt_set_debug_flags). Every debug line of an exchange asks for it, so
// the library reads it in place rather than through a call.
extern std::atomic<uint32_t> g_debug_flags;
inline uint32_t debug_flags() {
    return g_debug_flags.load(std::memory_order_relaxed);
}
}  // namespace quelt

// The name that fills the leading "%s()". A unit whose helpers speak for one operation defines
// QLOG_FUNCTION to that operation's name before including this header.
#ifndef QLOG_FUNCTION
#define QLOG_FUNCTION __func__
#endif

// The handler takes printf arguments, so the macros call it directly rather than through a
// va_list forwarding layer. The speaking function's name fills the leading "%s".
#define QUELT_SAY(level, fmt, ...) \
    (quelt::current_handler()((level), fmt __VA_OPT__(, ) __VA_ARGS__))

#define QLOG_ERROR(fmt, ...) \
    QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): " fmt, QLOG_FUNCTION __VA_OPT__(, ) __VA_ARGS__)

#define QLOG_WARNING(fmt, ...) \
    QUELT_SAY(QUELT_LEVEL_WARNING, "WARNING : %s(): " fmt, QLOG_FUNCTION __VA_OPT__(, ) __VA_ARGS__)

#define QLOG_INFO(bit, fmt, ...)                                 \
    do {                                                         \
        if (quelt::debug_flags() & (bit))                        \
            QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : %s(): " fmt,  \
                      QLOG_FUNCTION __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

// INFO line for an operation named at run time (helpers shared by several backends).
#define QLOG_BACKEND_INFO_AS(name, fmt, ...)                                                      \
    do {                                                                                          \
        if (quelt_get_debug_flags() & QUELT_DEBUG_BACKEND)                                        \
            QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : %s(): " fmt, name __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

// Warnings that a group's debug bit gates.
#define QLOG_WARNING_AT(bit, fmt, ...)                                                     \
    do {                                                                                   \
        if (quelt_get_debug_flags() & (bit)) QLOG_WARNING(fmt __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

#endif
