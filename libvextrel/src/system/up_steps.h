// The later steps of the power-up, each in a file of its own.
#ifndef VEXTREL_SRC_SYSTEM_UP_STEPS_H
#define VEXTREL_SRC_SYSTEM_UP_STEPS_H

#include "system/up_internal.h"
#include "vextrel/clock_setup.h"

namespace up {

// The sites of motherboard `mb` that carry modules, one bit per site (TA1/FA1 = 1, TC1/FB1 = 2,
// TA3/FA2 = 4, TC3/FB2 = 8); a module on another connector is an internal error.
int32_t module_sites(const Description& d, int32_t mb, uint16_t* sites);

// Switches the module links of one motherboard to SelectMAP (controller register 13 only).
int32_t links_to_selectmap(const vextrel_motherboard& mb);

// SLT4-R3: routes the JTAG chain of every board's JTAG module to the sites that carry modules.
int32_t route_jtag(vextrel_handle* system, const Description& d);

// SLT4-R3: the SelectMAP paths of motherboard `mb`, then the communication FPGA of every site
// that carries a module.
int32_t configure_comm_fpgas(vextrel_handle* system, Description& d, int32_t mb);

// Loads the bitstream the configuration names into every module's FPGA.
int32_t configure_fpgas(vextrel_handle* system, Description& d, int32_t step, int32_t progress);

// After the configuration: callbacks, synchronisation resets, the rescan of the user designs,
// their clock managers and the configured synchronisation events.
int32_t after_configuration(vextrel_handle* system, Description& d, int32_t step,
                            vextrel_clock_matrix& matrix);

}  // namespace up

#endif
