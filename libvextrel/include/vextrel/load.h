/* Loading one FPGA of an open system with a bitstream file, outside a bring-up: through the
 * SelectMAP interface of an FPGA site, or through an Intel configuration interface (module type
 * 12) named by its module address. The configuration reset is released after a good load.
 *
 * Runs on the thread that owns the handle and takes the system resource lock itself (it nests
 * inside a lock the caller holds). The file stays the caller's. */
#ifndef VEXTREL_LOAD_H
#define VEXTREL_LOAD_H

#include <stdint.h>

#include "quelt/fpga_conf_if.h"
#include "quelt/identify.h"
#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The configuration interface `where` names: a site ("TA1", "tc3", "FA1" on SLT4-R3 boards) of
 * motherboard 1, a site of another motherboard as "2:TA1", or a module address ("01-03"; the
 * module must be a SelectMAP or an Intel configuration interface). E_VEXTREL_UNKNOWN_FPGA_SITE
 * (after an ERROR line naming it) when nothing of the kind is there, E_VEXTREL_WRONG_PARAMETER
 * for null arguments. The module stays the handle's. */
int32_t vextrel_load_target(vextrel_handle* system, const char* where, quelt_module** module);

/* Loads `bitstream` into the FPGA behind `where` (see vextrel_load_target) and releases its
 * configuration reset. A SelectMAP interface takes ".bit" and ".bin" files; an Intel interface
 * takes ".rbf" files over `intel_interface` (QUELT_CONF_IF_INTEL_AVST or _FPP; ignored for
 * SelectMAP). `progress` (may be null) is called on this thread as parts of the file go out.
 * E_VEXTREL_FILE_MISSING (after an ERROR line) when the file cannot be opened, before anything is
 * sent; E_VEXTREL_WRONG_PARAMETER for another interface number; otherwise the status of the first
 * failing part, told by an ERROR line naming the target. */
int32_t vextrel_load_fpga(vextrel_handle* system, const char* where, const char* bitstream,
                          uint32_t intel_interface, quelt_progress_callback progress);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
