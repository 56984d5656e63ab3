/* Bringing a system up: checks the configuration file against the hardware (identification
 * PROMs, FPGA modules in their sites, I/O voltages) before any supply is switched on, then powers
 * the motherboards and FPGA modules, sets up clocks and synchronisation, loads the bitstreams the
 * configuration names and hands the user designs their links.
 *
 * Every operation runs on the thread that owns the open handle and takes the system resource
 * lock itself (it nests inside a lock the caller holds). A failed bring-up powers the system down
 * again before it returns its status. */
#ifndef VEXTREL_UP_H
#define VEXTREL_UP_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* func_types of the plugin callbacks run by the bring-up (the power-down's are in up_down.h). */
enum {
    VEXTREL_CALLBACK_AFTER_POWER = 0,  /* supplies on, before the FPGAs are configured */
    VEXTREL_CALLBACK_AFTER_CONFIG = 1, /* FPGAs configured */
    VEXTREL_CALLBACK_AFTER_SYNC = 2,   /* synchronisation events sent: system is up */
    VEXTREL_CALLBACK_BEFORE_UP = 3,    /* board callbacks: a plugin may take the power-up over */
    VEXTREL_CALLBACK_AFTER_RESCAN_BD =
        4,                             /* board callbacks after the user designs were rescanned */
    VEXTREL_CALLBACK_AFTER_RESCAN = 5, /* general callbacks after the rescan */
    VEXTREL_CALLBACK_CHECK_CONFIG = 6  /* general callbacks of the configuration check */
};

/* Options of one bring-up. */
typedef struct vextrel_up_options {
    int32_t dry_run;              /* check everything, then stop before powering up */
    int32_t progress;             /* progress bars while bitstreams load */
    int32_t override_flag;        /* replace the modules' over-temperature shutdown ... */
    int32_t override_temperature; /* ... by this value (degrees Celsius) */
    int32_t set_provides_pvio;    /* loop-back extension boards provide PVIO */
    int32_t allow_empty_sites;    /* accept FPGA-module sites without a module */
    int32_t step; /* 0 whole bring-up, 1 stop after the FPGA configuration, 2 only the rest */
} vextrel_up_options;

/* xr_vextrel_up with every option 0. */
int32_t vextrel_system_up(vextrel_handle* system);

/* xr_vextrel_up with `step` and every other option 0. */
int32_t vextrel_system_up_step(vextrel_handle* system, int32_t step);

/* The whole bring-up with the given options (see vextrel_up_options). Returns the status of the
 * first failing step after powering the system down again; E_VEXTREL_OK also for a dry run and
 * when a plugin took the power-up over. */
int32_t xr_vextrel_up(vextrel_handle* system, int32_t dry_run, int32_t progress,
                      int32_t override_flag, int32_t override_temperature,
                      int32_t set_provides_pvio, int32_t allow_empty_sites, int32_t step);

/* Sends the synchronisation events listed at configuration path `path` ("sleep" entries wait).
 * Nothing when the path does not exist; the first failing event ends the list with its status;
 * malformed entries give E_VEXTREL_INTERNAL_ERROR. The caller holds the resource lock. */
int32_t xr_vextrel_process_sync_event_list_cfgpath(vextrel_handle* system, const char* path);

/* Checks the configuration file and its match with the hardware (PROMs, modules in their sites)
 * without switching anything on, then runs the configuration-check callbacks. */
int32_t vextrel_check_config(vextrel_handle* system);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
