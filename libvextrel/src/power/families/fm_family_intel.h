// The layout of the Intel-device families zeta and iota: an input expander, a supply expander
// whose bit 12 opens the module's own link, a PVIO expander and the FM controller.
#ifndef VEXTREL_SRC_POWER_FM_FAMILY_INTEL_H
#define VEXTREL_SRC_POWER_FM_FAMILY_INTEL_H

#include "power/families/fm_family.h"

namespace fm_power {

enum : uint16_t {
    kIntelPgCore = 0x0001,
    kIntelSuppliesOff = 0x0002,
    kIntelPgGxb = 0x0004,
    kIntelPgAux = 0x0008,
    kIntelFanSimple = 0x0010,
    kIntelEnCore = 0x0001,
    kIntelEnRgxb = 0x0002,
    kIntelEnTgxb = 0x0004,
    kIntelEnAux = 0x0008,
    kIntelEnIo = 0x0010,
    kIntelDischarge = 0x0E00,
    kIntelLink = 0x1000
};

// Expanders at 0x20 (inputs), 0x22 (supplies) and 0x23 (PVIO run bits); the PVIO converters and
// the core converter as in the shared layout, then `extra` rails switched on before the PVIO.
// The FM controller is set up first, with its JTAG, LED test and UART switches and the settings
// of add_controller_settings; the PMBus file and the settings that choose a converter's voltage
// come before the first converter is switched on. `name`, `env` and `bits` as in Family;
// `key_setting` as in add_controller_settings.
Family intel_family(const char* name, const char* env, int32_t bits, std::vector<Rail> extra,
                    bool key_setting);

}  // namespace fm_power

#endif
