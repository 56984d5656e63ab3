/* Configuring the user FPGAs of the Intel-device families (zeta, kappa, iota) through the
 * configuration interface behind their site, and releasing their configuration reset.
 *
 * Each operation releases the synchronisation reset, switches the site's links from the module's
 * own modules to the user FPGAs, rescans, does its work through the configuration interface,
 * switches the links back and rescans. A failure is returned at once, with the link settings made
 * before it left as they are (a later power-down resets them). The caller holds the system
 * resource lock; the thread that owns the handle. `modules` and `index` name the module (see
 * vextrel/fm_power.h); its product and configuration section come from there. */
#ifndef VEXTREL_INTEL_CONFIG_H
#define VEXTREL_INTEL_CONFIG_H

#include <stdint.h>

#include "quelt/identify.h"
#include "vextrel/fm_power.h"
#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `progress` non-zero shows the console progress bar while the file loads. */
int32_t zeta_configure_user_fpga(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                 int32_t mb, int32_t index, const char* bitstream,
                                 int32_t progress);
int32_t iota_configure_user_fpga(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                 int32_t mb, int32_t index, const char* bitstream,
                                 int32_t progress);
/* Either file may be null: only the FPGAs given a file are configured. */
int32_t kappa_configure_user_fpga(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                  int32_t mb, int32_t index, const char* bitstream_first,
                                  const char* bitstream_second, int32_t progress);

int32_t zeta_release_fpga_reset(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                int32_t mb, int32_t index);
int32_t kappa_release_fpga_reset(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                 int32_t mb, int32_t index);
int32_t iota_release_fpga_reset(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                int32_t mb, int32_t index);

/* Looks `addr` up in the identified module list; E_QUELT_IDENTIFY_FAILED when it is not there. */
int32_t zeta_identify_quelt_module(vextrel_handle* system, const quelt_addr_t* addr,
                                   quelt_module** module);
int32_t kappa_identify_quelt_module(vextrel_handle* system, const quelt_addr_t* addr,
                                    quelt_module** module);
int32_t iota_identify_quelt_module(vextrel_handle* system, const quelt_addr_t* addr,
                                   quelt_module** module);

#ifdef __cplusplus
}
#endif

#endif
