// Power-down of zeta-family modules: the supply enables on the module's third expander are
// dropped in steps, unless the module reports its supplies off already.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "power/fm_power_down_site.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/up_down.h"

namespace {

constexpr uint8_t kDevState = 0x20;
constexpr uint8_t kDevSupplies = 0x22;
constexpr uint16_t kSuppliesOff = 1u << 1;  // input bit: the supplies are off already

// Output words in order, each after its pause; the steps give the supplies time to discharge.
struct SupplyStep {
    uint16_t word;
    int pause_ms;
};
constexpr SupplyStep kSteps[4] = {{0x0000, 0}, {0x0800, 0}, {0x0C00, 10}, {0x0E00, 10}};

}  // namespace

extern "C" int32_t zeta_power_down(vextrel_handle* system, int32_t mb, int32_t con) {
    vextrel_fm::Module m{};
    int32_t s =
        vextrel_fm::open_module(system, mb, con, kDevState, "Failed to read GPIO's: %s\n", m);
    if (s != E_VEXTREL_OK) return s;
    if (m.inputs & kSuppliesOff) return E_VEXTREL_OK;
    for (const SupplyStep& step : kSteps) {
        if (step.pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  writing to gpio expander 3: 0x%.4X\n", step.word);
        s = pca9535_write_outputs(m.mb, m.partial, kDevSupplies, step.word);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to disable PSUs: %s\n", vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}
