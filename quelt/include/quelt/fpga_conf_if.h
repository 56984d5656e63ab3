/* Intel FPGA configuration interface client (module type 12) and the two entry points that
 * choose between it and the SelectMAP client by configuration interface and file type. */
#ifndef QUELT_FPGA_CONF_IF_H
#define QUELT_FPGA_CONF_IF_H

#include "quelt/identify.h"
#include "quelt/selectmapif.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Configuration interface numbers. */
enum {
    QUELT_CONF_IF_XILINX_SELECTMAP = 0,
    QUELT_CONF_IF_INTEL_AVST = 1, /* Stratix 10 */
    QUELT_CONF_IF_INTEL_FPP = 2   /* Arria 10 */
};
/* Option bits of the Intel path. */
enum {
    QUELT_CONF_OPT_ZERO_PADDING = 0x1, /* 24 zero bytes after the bitstream */
    QUELT_CONF_OPT_COMPRESSED = 0x2,   /* FPP only */
    QUELT_CONF_OPT_ENCRYPTED = 0x4,    /* FPP only */
    QUELT_CONF_OPT_S10_FLAG = 0x8      /* control bit 0x40 in the Stratix 10 flush */
};
/* Status byte: bits 0-1 echo the control bits 0-1, then the pins and the version flag. */
enum {
    QUELT_FPGA_CONF_IF_STATUS_NCONFIG = 0x04,
    QUELT_FPGA_CONF_IF_STATUS_NSTATUS = 0x08,
    QUELT_FPGA_CONF_IF_STATUS_CONF_DONE = 0x10,
    QUELT_FPGA_CONF_IF_STATUS_VERSION = 0x80 /* the module answers the version request */
};

/* Every operation below: caller's thread; a null or stale handle gives E_QUELT_MODULE_INVALID
 * and sends nothing. Answers are matched by address through the domain's one queue of received
 * messages: callers serialise request/response traffic per domain. */

/* Configures an FPGA by interface number and file type. The file type comes from the end of
 * `path`, exactly (".tftp", then ".bit" / ".bin", then ".rbf"; a name that is only the ending
 * has no type). Interface 0 takes ".bit" / ".bin" through quelt_selectmapif_configure_fpga with
 * *wait as its poll count (written back there); interfaces 1 and 2 take ".rbf" through
 * quelt_fpga_conf_if_configure_intel_fpga on a type-12 module with *wait in milliseconds (not
 * written back). E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE for a file the interface cannot take
 * (TFTP files are never supported), E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR for another interface
 * number or module type; otherwise the chosen path's status. */
quelt_status quelt_fpga_conf_if_configure_fpga(quelt_module* module, const char* path,
                                               uint32_t* wait, quelt_progress_callback progress,
                                               uint32_t interface_number, uint32_t options);
/* Releases the configuration reset: interface 0 through quelt_selectmapif_release_reset, 1 and
 * 2 through quelt_fpga_conf_if_release_reset_intel_fpga on a type-12 module;
 * E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR otherwise. */
quelt_status quelt_fpga_conf_if_release_reset(quelt_module* module, uint32_t interface_number);

/* Configures an Intel FPGA from a raw file over AVST (interface 1) or FPP (2): port width and
 * DCLK-to-DATA ratio, flush, chunked transfer (no format detection, no bit swapping), optional
 * zero padding, toggle clock, then CONF_DONE polls for (wait_ms / 1000 + 1) seconds, at least 2.
 * Whatever fails after the file was opened, the toggle-clock bit is cleared at the end and the
 * file and buffer are released. E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR (width, options or
 * interface), _NO_SUCH_FILE, _FILE, _RESET (flush), _NO_DONE, _NSTATUS (CONF_DONE low with
 * nSTATUS low), _TIMEOUT, E_QUELT_OUT_OF_MEM, or the failing transport status. */
quelt_status quelt_fpga_conf_if_configure_intel_fpga(quelt_module* module, const char* path,
                                                     uint32_t wait_ms,
                                                     quelt_progress_callback progress,
                                                     uint32_t interface_number, uint32_t options);

/* Writes the control bits; no answer. */
quelt_status quelt_fpga_conf_if_control(quelt_module* module, uint8_t control);
/* Reads the status byte: 100 ms before the request and 100 ms before the answer, which is
 * awaited at most QUELT_MODULE_ANSWER_TIMEOUT_MS (E_QUELT_FPGA_CONF_IF_TIMEOUT). */
quelt_status quelt_fpga_conf_if_get_status(quelt_module* module, uint8_t* status);
/* Sends the DCLK-to-DATA ratio (the module gets ratio - 1). */
quelt_status quelt_fpga_conf_if_c2dr(quelt_module* module, uint64_t ratio);
/* Port width in bits, module version and CRC of the data received; each answer is awaited at
 * most 1,000 ms (E_QUELT_TIMEOUT) and must carry one word of the request's command
 * (E_QUELT_MSG_INVALID). The version is read only when status bit 0x80 is set, else it is 1;
 * so it costs a status read (at least 200 ms) first. */
quelt_status quelt_fpga_conf_if_dwidth_get(quelt_module* module, uint64_t* width);
quelt_status quelt_fpga_conf_if_version_get(quelt_module* module, uint64_t* version);
quelt_status quelt_fpga_conf_if_crc_get(quelt_module* module, uint64_t* crc);
/* Flushes: control 0x25 | `extra` (Stratix 10) or 0x05 (Arria 10), then the status after 5 ms
 * must show nCONFIG and nSTATUS high and CONF_DONE low (else E_QUELT_FPGA_CONF_IF_RESET). */
quelt_status quelt_fpga_conf_if_flush_configuration_intel_s10_fpga(quelt_module* module,
                                                                   uint8_t extra);
quelt_status quelt_fpga_conf_if_flush_configuration_intel_a10_fpga(quelt_module* module);
/* Drives nCONFIG high; E_QUELT_FPGA_CONF_IF_RESET when the status still shows it low. */
quelt_status quelt_fpga_conf_if_release_reset_intel_fpga(quelt_module* module);

/* The module-table row of the interface (the same as quelt_fpga_conf_if_info): its version,
 * read from the module. */
quelt_status quelt_fpga_conf_if_info_provider(quelt_module* module, char* text);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
