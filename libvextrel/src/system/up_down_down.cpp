// The system power-down.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "system/up_down_internal.h"
#include "vextrel/errors.h"
#include "vextrel/plugin.h"
#include "vextrel/up_down.h"

namespace {

// The settle pause ends every power-down that gets past the before-down callbacks, including
// simulation runs and runs with a failure.
constexpr auto kSettle = std::chrono::seconds(1);

// In simulation this returns E_VEXTREL_OK without calling any plugin.
int32_t run_callbacks(vextrel_handle* system, int32_t func_type) {
    if (system->simulation) {
        VEXTREL_INFO("Skipping plugin callbacks because we are running in simulation mode\n");
        return E_VEXTREL_OK;
    }
    int32_t s = plugin_general_callbacks(system, func_type);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Plugin callback function(s) failed: %s\n", vextrel_error_name(s));
    }
    return s;
}

// Records only the first failure: E_VEXTREL_OK never overwrites it, and later failures are
// dropped.
void keep_first(int32_t& first, int32_t s) {
    if (first == E_VEXTREL_OK) first = s;
}

}  // namespace

extern "C" {

// A failing before-down callback aborts before any hardware is touched. After that, failures do
// not stop the remaining work. Every board with a controller gets its links disabled and is then
// powered down, while a board lacking one counts as E_VEXTREL_MISSING_HANDLE. The after-down
// callbacks run even after board failures. The first failure is returned.
int32_t __vextrel_down(vextrel_handle* system) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    VEXTREL_INFO("Shutting down...\n");
    int32_t s = run_callbacks(system, VEXTREL_CALLBACK_BEFORE_DOWN);
    if (s != E_VEXTREL_OK) return s;
    int32_t first = E_VEXTREL_OK;
    for (int32_t i = 0; i < system->mb_count; ++i) {
        if (!system->mb[i].ctrl) {
            keep_first(first, E_VEXTREL_MISSING_HANDLE);
            continue;
        }
        keep_first(first, power_down::disable_links(system, i));
    }
    if (system->simulation) {
        VEXTREL_INFO("Skipping system power down because we are running in simulation mode\n");
    } else {
        for (int32_t i = 0; i < system->mb_count; ++i) {
            if (system->mb[i].ctrl) keep_first(first, power_down::power_down_board(system, i));
        }
        keep_first(first, run_callbacks(system, VEXTREL_CALLBACK_AFTER_DOWN));
    }
    std::this_thread::sleep_for(kSettle);
    return first;
}

// Null returns E_VEXTREL_MISSING_HANDLE without locking; otherwise the power-down runs under
// ctrlfpga::locked.
int32_t vextrel_down(vextrel_handle* system) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    return ctrlfpga::locked(system, [&] { return __vextrel_down(system); });
}

}  // extern "C"
