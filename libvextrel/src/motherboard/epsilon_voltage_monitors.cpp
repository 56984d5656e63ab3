// Voltage monitors of SLT4-R3 motherboards: each channel's three 12-bit limit registers are
// written so that no reading ever counts as out of range.
#include <initializer_list>

#include "core/log_macros.h"
#include "vextrel/epsilon.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

// Registers 3c + 3, 3c + 2, 3c + 1 of channel c, in the order they are written, and their values.
struct LimitWrite {
    uint32_t which;
    uint16_t value;
};
constexpr LimitWrite kLimits[3] = {{3, 0x8000}, {2, 0xFFFF}, {1, 0x0000}};
constexpr uint32_t kChannelOrder[4] = {1, 2, 4, 3};

}  // namespace

extern "C" const uint8_t epsilon_motherboard_bus[2] = {1, 4};

extern "C" int32_t epsilon_init_voltage_monitors(vextrel_motherboard* mb, const uint8_t* partial) {
    if (!mb || !partial) return E_VEXTREL_MISSING_HANDLE;
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  "epsilon_init_voltage_monitors: Started voltage monitors initialization\n");
    for (uint8_t dev : {EPSILON_VOLTAGE_MONITOR_A, EPSILON_VOLTAGE_MONITOR_B}) {
        for (uint32_t channel : kChannelOrder) {
            for (const LimitWrite& w : kLimits) {
                int32_t s = i2c_reg12_write(mb, partial, dev, channel, w.which, 0, w.value);
                if (s != E_VEXTREL_OK) return s;
            }
        }
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  "epsilon_init_voltage_monitors: Finished voltage monitors initialization\n");
    return E_VEXTREL_OK;
}
