// Debug lines of the clock management that name, in their location, the operation they belong
// to rather than the helper that prints them.
#ifndef VEXTREL_SRC_CLOCK_CLOCK_LOG_H
#define VEXTREL_SRC_CLOCK_CLOCK_LOG_H

#include "core/log_macros.h"

// Prints only when the debug mask has a bit of `group` set and a message handler is installed. It
// makes three handler calls: the prefix, then the file base name, line and the given `function`
// text in place of __func__, then the message. The do-while(0) lets it stand as one statement.
#define VEXTREL_DEBUG_AS(group, function, ...)                                             \
    do {                                                                                   \
        if (vextrel_get_debug_mask() & (group)) {                                          \
            vextrel_message_handler vextrel_h_ = vextrel_get_message_handler();            \
            if (vextrel_h_) {                                                              \
                vextrel_h_(VEXTREL_LEVEL_DEBUG, VEXTREL_PREFIX_DEBUG);                     \
                vextrel_h_(VEXTREL_LEVEL_DEBUG,                                            \
                           "%s:%4d: %s(): ", vextrel_source_base_name(__FILE__), __LINE__, \
                           (function));                                                    \
                vextrel_h_(VEXTREL_LEVEL_DEBUG, __VA_ARGS__);                              \
            }                                                                              \
        }                                                                                  \
    } while (0)

// Critical error located at `function`, whatever the debug mask.
#define VEXTREL_CLOCK_DEBUG_AS(function, ...) \
    VEXTREL_DEBUG_AS(VEXTREL_DEBUG_CLOCK, function, __VA_ARGS__)

// Gives the same three-part output at error level with the critical prefix, but without any
// debug-mask test, so it prints whenever a handler is installed; the line number is not padded.
#define VEXTREL_CLOCK_CRITICAL_AS(function, ...)                                                 \
    do {                                                                                         \
        vextrel_message_handler vextrel_h_ = vextrel_get_message_handler();                      \
        if (vextrel_h_) {                                                                        \
            vextrel_h_(VEXTREL_LEVEL_ERROR, VEXTREL_PREFIX_CRITICAL);                            \
            vextrel_h_(VEXTREL_LEVEL_ERROR, "%s:%d: %s(): ", vextrel_source_base_name(__FILE__), \
                       __LINE__, (function));                                                    \
            vextrel_h_(VEXTREL_LEVEL_ERROR, __VA_ARGS__);                                        \
        }                                                                                        \
    } while (0)

#endif
