// What the FPGA-module power-downs share: the site check and the module's I2C address.
#ifndef VEXTREL_SRC_FM_POWER_DOWN_SITE_H
#define VEXTREL_SRC_FM_POWER_DOWN_SITE_H

#include <stdint.h>

#include "vextrel/handle.h"

namespace vextrel_fm {

// Fills `partial` ({3, site, 0, 0}) for connector code `con` and returns E_VEXTREL_OK, or
// reports the critical "Site does not exist" and returns E_VEXTREL_INTERNAL_ERROR. Also refuses
// a motherboard index that names no motherboard (E_VEXTREL_WRONG_PARAMETER).
int32_t module_address(const vextrel_handle* system, int32_t mb, int32_t con, uint8_t partial[4]);

// A module being powered down: its motherboard, its I2C address and the inputs of its first
// expander.
struct Module {
    vextrel_motherboard* mb;
    uint8_t partial[4];
    uint16_t inputs;
};

// Checks the site (as module_address) and reads the inputs of the expander at `dev`; a failed
// read is reported with `failure`, a format taking the status name.
int32_t open_module(vextrel_handle* system, int32_t mb, int32_t con, uint8_t dev,
                    const char* failure, Module& out);

// Family bit of a module product from the family table, or -1.
int32_t family_of(const char* product);

}  // namespace vextrel_fm

#endif
