/* The names of the converter outputs of an FPGA-module family, in the order of the rails of the
 * module's status record (vextrel/fm_status.h), as the power-good check names them. Pure; any
 * thread; the texts are constant. */
#ifndef VEXTREL_FM_RAILS_H
#define VEXTREL_FM_RAILS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Name of rail `index` of a module whose status record carries family bit `family` ("VCCINT",
 * ...); null when the family leaves that rail unnamed, has no such rail, or is unknown. */
const char* vextrel_fm_rail_name(uint32_t family, uint32_t index);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
