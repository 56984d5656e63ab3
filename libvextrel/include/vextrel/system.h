/* Opening and closing a whole system, and the revision information of its motherboards. */
#ifndef VEXTREL_SYSTEM_H
#define VEXTREL_SYSTEM_H

#include <libconfig.h>
#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Open modes of xr_vextrel_open. */
enum {
    VEXTREL_OPEN_NORMAL = 0,
    VEXTREL_OPEN_IGNORE_REVISIONS = 1,
    VEXTREL_OPEN_TOLERATE_MB_IDPROM_CRC = 2
};

/* Reads the configuration file and opens the system it describes. On success *handle is the
 * new system, which owns the configuration from then on; on failure it is null and nothing is
 * left behind but the message routing of the transport into the system library's handler.
 * Caller's thread; the handle must not be used by two threads at once. */
int32_t vextrel_open(vextrel_handle** handle, const char* config_file);

/* As vextrel_open with a configuration the caller has read; the caller keeps it and destroys
 * it after vextrel_close. */
int32_t vextrel_open_by_config_handle(vextrel_handle** handle, config_t* config);

/* The open sequence with a mode (VEXTREL_OPEN_*). */
int32_t xr_vextrel_open(vextrel_handle** handle, config_t* config, int32_t mode);

/* Closes the system and frees the handle; *handle becomes null on success. A failure while
 * de-initialising the housekeeping or closing the transport leaves the handle open so the
 * caller may try again. */
int32_t vextrel_close(vextrel_handle** handle);

/* Number of motherboards found by the open. */
int32_t vextrel_get_motherboard_count(vextrel_handle* handle, int32_t* count);

/* Reads the revisions of motherboard `mb` (0-based) under the resource lock. Clock revisions
 * of FPGAs the board does not have are all ones. */
int32_t vextrel_get_revisions(vextrel_handle* handle, int32_t mb, uint32_t* hw, uint32_t* ctrl,
                              uint32_t* clk01, uint32_t* clk23, uint32_t* clk45, uint32_t* clk67);

/* The management controller's firmware revision text read by the open (owned by the handle). */
int32_t vextrel_get_arm_fw_revision(vextrel_handle* handle, int32_t mb, const char** text);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
