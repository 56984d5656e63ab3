// Message sites of the system library. Each site loads the handler once, so a message is never
// split between two handlers, and hands the caller's format and arguments on unchanged.
#ifndef VEXTREL_SRC_LOG_MACROS_H
#define VEXTREL_SRC_LOG_MACROS_H

#include "vextrel/log.h"

#define VEXTREL_PREFIX_INFO "INFO    : "
#define VEXTREL_PREFIX_WARNING "WARNING : "
#define VEXTREL_PREFIX_ERROR "ERROR   : "
#define VEXTREL_PREFIX_DEBUG "DEBUG   : "
#define VEXTREL_PREFIX_CRITICAL "CRITICAL ERROR: "

#define VEXTREL_EMIT(level, prefix, ...)                                    \
    do {                                                                    \
        vextrel_message_handler vextrel_h_ = vextrel_get_message_handler(); \
        if (vextrel_h_) {                                                   \
            vextrel_h_((level), prefix);                                    \
            vextrel_h_((level), __VA_ARGS__);                               \
        }                                                                   \
    } while (0)

#define VEXTREL_INFO(...) VEXTREL_EMIT(VEXTREL_LEVEL_INFO, VEXTREL_PREFIX_INFO, __VA_ARGS__)
#define VEXTREL_WARNING(...) \
    VEXTREL_EMIT(VEXTREL_LEVEL_WARNING, VEXTREL_PREFIX_WARNING, __VA_ARGS__)
#define VEXTREL_ERROR(...) VEXTREL_EMIT(VEXTREL_LEVEL_ERROR, VEXTREL_PREFIX_ERROR, __VA_ARGS__)

// A message with its origin: prefix, "file:line: function(): " in `where`, then the text.
#define VEXTREL_EMIT_LOCATED(level, prefix, where, ...)                                         \
    do {                                                                                        \
        vextrel_message_handler vextrel_h_ = vextrel_get_message_handler();                     \
        if (vextrel_h_) {                                                                       \
            vextrel_h_((level), prefix);                                                        \
            vextrel_h_((level), where, vextrel_source_base_name(__FILE__), __LINE__, __func__); \
            vextrel_h_((level), __VA_ARGS__);                                                   \
        }                                                                                       \
    } while (0)

// Debug line of `group`, produced only while the group's bit is set; the line is padded.
#define VEXTREL_DEBUG(group, ...)                                           \
    do {                                                                    \
        if (vextrel_get_debug_mask() & (group)) {                           \
            VEXTREL_EMIT_LOCATED(VEXTREL_LEVEL_DEBUG, VEXTREL_PREFIX_DEBUG, \
                                 "%s:%4d: %s(): ", __VA_ARGS__);            \
        }                                                                   \
    } while (0)

// Critical error, whatever the debug mask; the line number is not padded.
#define VEXTREL_CRITICAL(...) \
    VEXTREL_EMIT_LOCATED(VEXTREL_LEVEL_ERROR, VEXTREL_PREFIX_CRITICAL, "%s:%d: %s(): ", __VA_ARGS__)

#endif
