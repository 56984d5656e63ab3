// Small services the bring-up steps share: plugin callback runs, the module link switch and
// waits that follow the backend in simulation.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "quelt/backend.h"
#include "quelt/regif.h"
#include "system/up_internal.h"
#include "vextrel/errors.h"
#include "vextrel/up_down.h"

namespace up {
namespace {

// Register values: 0 routes links to SelectMAP, all 16 bits set routes them to the user designs,
// and SLT4-R3 boards use only the low four bits.
constexpr uint16_t kLinksToSelectMap = 0;
constexpr uint16_t kLinksToUser = 0xFFFF;
constexpr uint16_t kLinksToUserR3 = 15;

int32_t write_ctrl(const vextrel_motherboard& mb, uint16_t reg, uint16_t value) {
    return quelt_regif_write_16(mb.ctrl, reg, 1, &value);
}

// Logs a failure and passes the status through unchanged, so callers can return it directly.
int32_t failed(int32_t s) {
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Plugin callback function(s) failed: %s\n", vextrel_error_name(s));
    }
    return s;
}

}  // namespace

// The step test comes first, so a run with step == cac logs that reason even in simulation.
bool skip_step(const vextrel_handle* system, int32_t step, const char* what) {
    if (step == VEXTREL_UP_STEP_CAC) {
        VEXTREL_INFO("Skipping %s because 'vextrel_up' is running with step == cac\n", what);
        return true;
    }
    if (system->simulation) {
        VEXTREL_INFO("Skipping %s because we are running in simulation mode\n", what);
        return true;
    }
    return false;
}

// Hands the plugins the instance array and its count; an empty list passes a count of 0.
int32_t board_callbacks(vextrel_handle* system, Description& d, int32_t func_type) {
    if (system->simulation) {
        VEXTREL_INFO("Skipping plugin callbacks because we are running in simulation mode\n");
        return E_VEXTREL_OK;
    }
    return failed(plugin_xboard_callbacks(system, d.xboards.data(),
                                          static_cast<int32_t>(d.xboards.size()), func_type));
}

// `in_simulation_too` lets a caller, such as the configuration check, run the general callbacks in
// simulation.
int32_t general_callbacks(vextrel_handle* system, int32_t func_type, bool in_simulation_too) {
    if (system->simulation && !in_simulation_too) {
        VEXTREL_INFO("Skipping plugin callbacks because we are running in simulation mode\n");
        return E_VEXTREL_OK;
    }
    return failed(plugin_general_callbacks(system, func_type));
}

// SLT4-R3 boards write the same value to the user-links and SelectMAP switch registers, while
// other boards write only the first. For example, switching to user writes 15 to both on SLT4-R3
// but 0xFFFF to user-links alone elsewhere. It stops at the first failing motherboard, and earlier
// boards stay switched.
int32_t switch_links(vextrel_handle* system, bool to_user) {
    for (int32_t i = 0; i < system->mb_count; ++i) {
        const vextrel_motherboard& mb = system->mb[i];
        const bool r3 = mb.type == VEXTREL_MB_SLT4_R3;
        const uint16_t value = !to_user ? kLinksToSelectMap : r3 ? kLinksToUserR3 : kLinksToUser;
        int32_t s = write_ctrl(mb, VEXTREL_REG_CTRL_USER_LINKS, value);
        if (s == E_VEXTREL_OK && r3) s = write_ctrl(mb, VEXTREL_REG_CTRL_SMAP_SWITCH, value);
        if (s != E_VEXTREL_OK) {
            if (to_user) {
                VEXTREL_ERROR("Failed to switch selectMAP to user QUEL: %s\n",
                              vextrel_error_name(s));
            } else {
                VEXTREL_ERROR("Failed to switch QUELT to selectMAP: %s\n", vextrel_error_name(s));
            }
            return s;
        }
    }
    return E_VEXTREL_OK;
}

// Simulation converts to microseconds for the backend: 250 ms becomes 250000 µs. Real runs sleep
// the thread.
void wait_ms(vextrel_handle* system, int64_t ms) {
    if (system->simulation) {
        quelt_backend_usleep(system->domain, static_cast<uint32_t>(ms) * 1000u);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace up
