/* SLT4-R3 motherboards (board family epsilon): the two voltage monitors that the open sets up,
 * and the communication FPGAs between the motherboard and each module site, which the bring-up
 * configures and whose SelectMAP path it switches. */
#ifndef VEXTREL_EPSILON_H
#define VEXTREL_EPSILON_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The two converters that monitor the board's voltages, on the motherboard's own I2C bus. */
#define EPSILON_VOLTAGE_MONITOR_A 0x21
#define EPSILON_VOLTAGE_MONITOR_B 0x22

/* Partial hierarchical I2C address of the motherboard's own bus, {1, 4}: the `partial` argument
 * the open passes below. */
extern const uint8_t epsilon_motherboard_bus[2];

/* Sets the limit registers of every channel of both voltage monitors, through the motherboard's
 * management channel (its housekeeping, which must be initialised). `partial` is the partial
 * hierarchical I2C address of the motherboard's bus (epsilon_motherboard_bus). Called by the open
 * for every SLT4-R3 motherboard, under the resource lock it holds, on its thread. The first failing
 * write is returned; E_VEXTREL_MISSING_HANDLE for a null record or address. */
int32_t epsilon_init_voltage_monitors(vextrel_motherboard* mb, const uint8_t* partial);

/* Site connector codes of the communication FPGAs (FA1, FB1, FA2, FB2). */
enum { EPSILON_SITE_FA1 = 0, EPSILON_SITE_FB1 = 4, EPSILON_SITE_FA2 = 8, EPSILON_SITE_FB2 = 12 };
/* Attempts of the SelectMAP switch before it gives up, and polls of a configuration. */
#define EPSILON_SWITCH_ATTEMPTS 21
#define EPSILON_COM_FPGA_POLLS 1000

/* Routes the SelectMAP ports of the sites whose switch bits are set in `site_mask` (bit k for
 * port 5 + k) to the user FPGAs behind their communication FPGAs, after passing them through the
 * communication FPGAs once. Rescans the module tree after each attempt and waits for the user
 * FPGAs' SelectMAP interfaces of the sites whose communication FPGA is loaded (controller register
 * 5); E_VEXTREL_INTERNAL_ERROR after EPSILON_SWITCH_ATTEMPTS attempts, E_VEXTREL_WRONG_PARAMETER
 * for a motherboard outside the handle, else the failing access's status. Bring-up thread, under
 * the resource lock; module handles found before stay valid when the rescan finds them again. */
int32_t epsilon_switch_selectmap(vextrel_handle* system, int32_t mb_index, uint32_t site_mask);

/* Loads the bitstream file `path` into the communication FPGA of the site with connector code
 * `connector` (EPSILON_SITE_*) on motherboard `mb_index` and switches the site's SelectMAP port
 * to the user FPGA behind it; on success the site's field of the motherboard record (smap_ta1,
 * smap_tc1, smap_ta3, smap_tc3) holds that SelectMAP interface. The file's CRC-32 must be one of
 * the accepted bitstream revisions (E_VEXTREL_INVALID_VERSION) unless LIBVEXTREL_IGNORE_REVISIONS
 * is set; E_VEXTREL_FILE_MISSING for a file that does not open; E_VEXTREL_INTERNAL_ERROR for
 * another connector code. Nothing is undone after a failure. Bring-up thread, under the resource
 * lock; takes seconds (configuration polls, settling waits). */
int32_t epsilon_com_fpga_configure(vextrel_handle* system, uint32_t connector, int32_t mb_index,
                                   const char* path);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
