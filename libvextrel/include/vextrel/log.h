/* Messages of the system library: the process-wide handler through which both libraries speak,
 * the debug mask, and the small formatters used to build message texts. */
#ifndef VEXTREL_LOG_H
#define VEXTREL_LOG_H

#include <stdarg.h>
#include <stdint.h>

#include "quelt/types.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

enum {
    VEXTREL_LEVEL_INFO = 0,
    VEXTREL_LEVEL_WARNING = 1,
    VEXTREL_LEVEL_ERROR = 2,
    VEXTREL_LEVEL_DEBUG = 3
};

/* Groups of debug messages: a debug message appears only while its group's bit is set in the
 * debug mask. Some groups share a bit. */
enum {
    VEXTREL_DEBUG_SYSTEM = 0x01, /* open/close, controller FPGA, PROM scan, bring-up, I2C, ... */
    VEXTREL_DEBUG_HOUSEKEEPING = 0x02,
    VEXTREL_DEBUG_CONFIG_ANALYSIS = 0x04,
    VEXTREL_DEBUG_IDPROM = 0x08,
    VEXTREL_DEBUG_IDPROM_DETAIL = 0x10,
    VEXTREL_DEBUG_CLOCK = 0x20,
    VEXTREL_DEBUG_PLUGIN = 0x40,
    VEXTREL_DEBUG_LOCK = 0x80
};

/* printf-style handler receiving (level, format, arguments); its result is ignored. Every
 * message arrives in pieces (prefix, then text; debug lines also a location piece). The
 * transport's receive threads call it too, so it must tolerate concurrent calls. */
typedef int (*vextrel_message_handler)(int level, const char* format, ...) QUELT_PRINTF(2, 3);

/* Installs `handler` for the whole process; null silences the library. Any thread; the switch
 * is atomic. Always returns E_VEXTREL_OK. */
int32_t vextrel_set_message_handler(vextrel_message_handler handler);

/* The handler currently installed (the default one until a program installs another). */
vextrel_message_handler vextrel_get_message_handler(void);

/* The handler installed at start: writes the formatted message to standard output, whatever
 * the level. */
int vextrel_default_message_handler(int level, const char* format, ...) QUELT_PRINTF(2, 3);

/* The process-wide debug mask, 0 at start. The system open replaces it with the configuration
 * key "vextrel_debug" when present. Any thread; atomic. */
uint32_t vextrel_get_debug_mask(void);
void vextrel_set_debug_mask(uint32_t mask);

/* The handler the system library installs into the transport (quelt_set_message_handler), so
 * both libraries speak through the one handler above. It formats the transport's message into
 * one text and passes it on as (level, "%s", text); levels other than 0..3 become 0. Does
 * nothing while no system library handler is installed. */
int vextrel_transport_message_shim(int level, const char* format, ...) QUELT_PRINTF(2, 3);

/* Installs the shim as the transport's handler. Called by the system open; it stays installed
 * after the system closes. Returns the transport's status. */
int32_t vextrel_route_transport_messages(void);

/* Formats into a newly allocated text that the caller frees with free(). Returns the text
 * length, or -1 with *out set to null and errno ENOMEM when memory runs out. Any thread. */
int vextrel_format(char** out, const char* format, ...) QUELT_PRINTF(2, 3);
int vextrel_vformat(char** out, const char* format, va_list args) QUELT_PRINTF(2, 0);

/* The part of a source path after its last '/' or '\\' (the whole path when it has none). */
const char* vextrel_source_base_name(const char* path);

/* The formatters below write into the scratch text *scratch (the system handle's), freeing the
 * previous one, and return it; the text stays valid until the next call with the same scratch.
 * On a memory failure they return the constant text "Out of memory". One thread per scratch. */

/* Module address as "<levels>:<port>.<port>..." in lower-case hexadecimal, e.g. "2:00.09". */
const char* vextrel_addr_text(char** scratch, const quelt_addr_t* addr);

/* Board position as "MB<n> <connector name> <number>" ("??? " for a motherboard index outside
 * 0..7, "???? " for a connector without a name). `mb_type` is the motherboard variant: R3
 * variants (8, 16, 32) name the connector from the R3 lists, others from the R1/R2 list. */
const char* vextrel_con_position_text(char** scratch, int32_t mb_type, int32_t mb_index,
                                      int32_t con, int32_t number);

/* The same, always naming the connector from the R1/R2 list, with a narrower name column. */
const char* vextrel_con_position_text_r1(char** scratch, int32_t mb_index, int32_t con,
                                         int32_t number);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
