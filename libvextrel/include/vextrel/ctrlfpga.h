/* The controller FPGA of a motherboard and what the library does through it: the initialisation
 * that makes the clock FPGAs reachable, the power rails of the board, the JTAG switch, the
 * synchronisation events of the clock generators and the clock state query. */
#ifndef VEXTREL_CTRLFPGA_H
#define VEXTREL_CTRLFPGA_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Power rails as callers number them. */
enum {
    VEXTREL_RAIL_P3V3 = 1,
    VEXTREL_RAIL_P3V3_AUX = 2,
    VEXTREL_RAIL_SITE_A1 = 3, /* "P12V_A1" */
    VEXTREL_RAIL_SITE_C1 = 4, /* "P12V_B1" */
    VEXTREL_RAIL_SITE_A3 = 5, /* "P12V_A2" */
    VEXTREL_RAIL_SITE_C3 = 6  /* "P12V_B2" */
};

/* Synchronisation event codes; other codes are passed on unchanged. */
enum {
    VEXTREL_SYNC_RESET_0 = 2, /* release the sync reset */
    VEXTREL_SYNC_RESET_1 = 3, /* apply the sync reset */
    VEXTREL_SYNC_STROBE1_0 = 4,
    VEXTREL_SYNC_STROBE1_1 = 5,
    VEXTREL_SYNC_STROBE2_0 = 6,
    VEXTREL_SYNC_STROBE2_1 = 7
};

/* Clock states reported by vextrel_acm_get_clock_state. */
enum { VEXTREL_CLOCK_OFF = 0, VEXTREL_CLOCK_RUNNING = 1, VEXTREL_CLOCK_IN_RESET = 2 };

/* Link enables tried (100 ms apart) before a clock FPGA that stays unreachable gives
 * E_VEXTREL_TIMEOUT. */
#define VEXTREL_CLOCK_LINK_TRIES 20

/* Initialises the controller FPGA of motherboard `mb` during the open, which holds the resource
 * lock: releases the UART reset, or on an SLT4-R3 enables the links to both clock FPGAs until a
 * rescan finds them. The record's `ctrl` handle must be set. Caller's thread. Rescans the
 * domain, which the caller must not use from another thread meanwhile. */
int32_t ctrlfpga_init(vextrel_handle* handle, int32_t mb);

/* Looks `address` up among the identified modules into *module. E_QUELT_IDENTIFY_FAILED when no
 * module is there (reported only as a debug line). */
int32_t search_quelt_module(vextrel_handle* handle, const quelt_addr_t* address,
                            quelt_module** module);

/* Switches rail 1..6 of the motherboard on (on != 0) or off and keeps power_mask up to date.
 * Switching on a rail known to be on does nothing. Rails that go through the management
 * controller need the resource lock, which the caller holds. */
int32_t ctrlfpga_switch_power(vextrel_motherboard* mb, int32_t rail, int32_t on);
int32_t ctrlfpga_power_on(vextrel_motherboard* mb, int32_t rail);
int32_t ctrlfpga_power_off(vextrel_motherboard* mb, int32_t rail);

/* Switches off the rails of the board: the sites, then P3V3, then P3V3_AUX. The first failure
 * ends it. The caller holds the resource lock. */
int32_t ctrlfpga_power_down_motherboard(vextrel_motherboard* mb);

/* Switches P3V3_AUX on (on != 0) or off on every motherboard in order, then rescans the
 * identification PROMs of the system, all under the resource lock. The first failure ends it. */
int32_t vextrel_p3v3_aux_all(vextrel_handle* handle, int32_t on);

/* Sets the JTAG switch in clock FPGA 01: every path on, or off, or the paths of `paths` (bit s:
 * site s). A board record without a clock FPGA 01 handle fails like any failed write, with
 * "Failed to set JTAG switch: %s". */
int32_t ctrlfpga_jtag_switch_on(vextrel_motherboard* mb);
int32_t ctrlfpga_jtag_switch_off(vextrel_motherboard* mb);
int32_t ctrlfpga_jtag_switch_set(vextrel_motherboard* mb, uint16_t paths);

/* Sends synchronisation event `code` (0..255) to clock `clock` (0..7) of motherboard `mb`, after
 * checking (except on SLT1 boards) that the clock runs: E_VEXTREL_WRONG_CLOCKFREQUENCY and
 * nothing sent when it is off or in reset. The public form takes the resource lock; the inner
 * form expects it held. E_VEXTREL_MISSING_HANDLE for a null handle or `mb` not below the
 * motherboard count; E_VEXTREL_WRONG_PARAMETER for a clock or code out of range. Caller's
 * thread. */
int32_t vextrel_acm_sync_event(vextrel_handle* handle, int32_t mb, int32_t clock, int32_t code);
int32_t __vextrel_acm_sync_event(vextrel_handle* handle, uint16_t mb, uint8_t clock, uint8_t code);

/* State of clock `clock` (0..7) of motherboard `mb` into *state (VEXTREL_CLOCK_*), under the
 * resource lock. Older controller FPGAs give no state: the clock is running when it comes from
 * its own generator and measures at least 1 kHz. E_VEXTREL_WRONG_PARAMETER for bad arguments. */
int32_t vextrel_acm_get_clock_state(vextrel_handle* handle, int32_t mb, int32_t clock,
                                    uint8_t* state);
int32_t __vextrel_acm_get_clock_state(vextrel_handle* handle, int32_t mb, int32_t clock,
                                      uint8_t* state);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
