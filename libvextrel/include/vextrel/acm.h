/* Advanced Clock Managers (ACMs) in the user designs: the `vextrel_ctrl` register interface a
 * design exposes per FPGA site, the programming of its clock managers, SYNC delays, and the
 * processing that follows the FPGA configuration in the bring-up.
 *
 * Caller's thread, one thread per handle. The forms without a double underscore take the system
 * resource lock; the others expect the caller to hold it. Site codes are 0..3 (FPGA ports 1..4)
 * and 15..18 (the second die of the same modules, ports 15..18). */
#ifndef VEXTREL_ACM_H
#define VEXTREL_ACM_H

#include <stdint.h>

#include "quelt/identify.h"
#include "vextrel/clock_setup.h"
#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

#define VEXTREL_CTRL_ID 0x80000101u
/* Sites per motherboard in the site information arrays: codes 0..3, then 15..18. */
#define VEXTREL_ACM_SITES 8
#define VEXTREL_ACM_LOCAL_CLOCKS 5
/* Reads of an ACM's status before one that does not lock gives E_VEXTREL_TIMEOUT. */
#define VEXTREL_ACM_LOCK_POLLS 1000

/* Use of motherboard clocks by a design. */
enum { VEXTREL_CLOCK_UNUSED = 0, VEXTREL_CLOCK_USED = 1, VEXTREL_CLOCK_USED_WITH_ACM = 2 };

typedef struct vextrel_site_clock_info {
    quelt_module* module; /* the site's vextrel_ctrl module, or null */
    uint8_t flags[4];
    uint8_t site_clock_state[8]; /* VEXTREL_CLOCK_UNUSED, _USED, _USED_WITH_ACM */
    uint16_t acm_outputs[8];
    uint16_t acm_status[8];
} vextrel_site_clock_info;

typedef struct vextrel_acm_local_clock {
    int32_t divide;
    int32_t phase_x1000;     /* 1/1,000 degree */
    int32_t dutycycle_x1000; /* 1/1,000 per cent */
} vextrel_acm_local_clock;

typedef struct vextrel_acm_output {
    int32_t disable;
    int32_t divide;
    int32_t phase_x1000;
} vextrel_acm_output;

/* Index 0..7 of a site code in the site information arrays; -1 for other codes. */
int32_t vextrel_acm_site_index(int32_t site);
/* Site name ("TA1" ... or "FA1" ... by the board's hardware revision); null for other codes. */
const char* vextrel_acm_site_name(const vextrel_motherboard* mb, int32_t site);

/* The vextrel_ctrl module of a site into *module; null (and E_VEXTREL_OK) when the site has
 * none. E_VEXTREL_WRONG_PARAMETER for a motherboard or site out of range. */
int32_t vextrel_acm_scan_userfpga(vextrel_handle* handle, int32_t mb, int32_t site,
                                  quelt_module** module);

/* Fills *info for a site; all zero when it has no vextrel_ctrl module.
 * E_VEXTREL_INVALID_VERSION for an HDL revision other than 1. */
int32_t vextrel_ctrl_get_info(vextrel_handle* handle, int32_t mb, int32_t site,
                              vextrel_site_clock_info* info);
int32_t __vextrel_ctrl_get_info(vextrel_handle* handle, int32_t mb, int32_t site,
                                vextrel_site_clock_info* info);

/* Programs the ACM on motherboard clock `clock` of a site: multiplier `multiply` (even, 2..64),
 * `local_count` (0..5) local clocks and `acm_count` outputs (dividers at least 4 and even unless
 * LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK is set). */
int32_t vextrel_acm_configure(vextrel_handle* handle, int32_t mb, int32_t site, int32_t clock,
                              int32_t multiply, int32_t local_count,
                              const vextrel_acm_local_clock* locals, int32_t acm_count,
                              const vextrel_acm_output* outputs);
int32_t __vextrel_acm_configure(vextrel_handle* handle, int32_t mb, int32_t site, int32_t clock,
                                int32_t multiply, int32_t local_count,
                                const vextrel_acm_local_clock* locals, int32_t acm_count,
                                const vextrel_acm_output* outputs);

/* Writes the SYNC delay (cycles) of clock 0..7 of a vextrel_ctrl module. */
int32_t vextrel_acm_set_sync_delay(quelt_module* ctrl, int32_t clock, uint16_t delay);
/* SYNC delay of a board `hops` hops from the generating board in a chain whose farthest board is
 * `largest_hops` away: (largest_hops - hops) x 8. */
int32_t vextrel_acm_sync_delay_cycles(int32_t largest_hops, int32_t hops);

/* After the FPGAs are configured: aligns clocks coming from user FPGAs, programs the ACMs the
 * configuration describes, sets the SYNC delays of every design and the extra delays of the sync
 * generators, and starts the ACM clocks with a sync event. `info` holds the site information of
 * every motherboard (VEXTREL_ACM_SITES per board). */
int32_t process_clock_sync(vextrel_handle* handle, vextrel_clock_matrix* matrix,
                           vextrel_site_clock_info info[][VEXTREL_ACM_SITES]);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
