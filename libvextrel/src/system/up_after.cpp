// What follows the FPGA configuration: the synchronisation resets of generator-driven syncs,
// the links handed to the user designs, their rescan, their clock managers and the configured
// synchronisation events, with the callbacks between them.
#include <libconfig.h>

#include <memory>
#include <string>

#include "core/log_macros.h"
#include "quelt/identify.h"
#include "system/up_steps.h"
#include "vextrel/acm.h"
#include "vextrel/config.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"

namespace up {
namespace {

// The site numbers queried for each of the VEXTREL_ACM_SITES slots, in slot order.
constexpr int32_t kInfoSites[VEXTREL_ACM_SITES] = {0, 1, 2, 3, 15, 16, 17, 18};

// The sync 0 source of motherboard `mb` is its generator; -1 for a malformed entry.
int32_t sync_from_generator(const vextrel_handle* system, int32_t mb) {
    // The key uses the 1-based board name: mb 0 looks up
    // system_configuration.motherboard_1.sync_configuration.sync_0.source.
    const std::string key = "system_configuration.motherboard_" + std::to_string(mb + 1) +
                            ".sync_configuration.sync_0.source";
    const config_setting_t* s = config_lookup(vextrel_config(system), key.c_str());
    // A missing setting counts as not driven by the generator.
    if (!s) return 0;
    const char* text = config_setting_get_string(s);
    // A setting that exists but is not a string is the malformed case, and returns -1.
    if (!text) {
        VEXTREL_CRITICAL("config file entry <%s> not found\n", key.c_str());
        return -1;
    }
    // Only the exact text "GENERATOR" returns 1.
    return std::string(text) == "GENERATOR" ? 1 : 0;
}

// For each board whose sync 0 comes from its generator, this raises the sync 0 reset and then
// releases it. Boards with any other source are skipped, and the first error ends the loop.
int32_t reset_syncs(vextrel_handle* system) {
    for (int32_t mb = 0; mb < system->mb_count; ++mb) {
        const int32_t generator = sync_from_generator(system, mb);
        if (generator < 0) return E_VEXTREL_INTERNAL_ERROR;
        if (!generator) continue;
        int32_t s =
            __vextrel_acm_sync_event(system, static_cast<uint16_t>(mb), 0, VEXTREL_SYNC_RESET_1);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to activate reset for sync_%d on motherboard_%d: %s\n", 0, mb + 1,
                          vextrel_error_name(s));
            return s;
        }
        s = __vextrel_acm_sync_event(system, static_cast<uint16_t>(mb), 0, VEXTREL_SYNC_RESET_0);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to deactivate reset for sync_%d on motherboard_%d: %s\n", 0,
                          mb + 1, vextrel_error_name(s));
            return s;
        }
        VEXTREL_INFO("  reset on sync_%d on motherboard_%d released\n", 0, mb + 1);
    }
    return E_VEXTREL_OK;
}

int32_t rescan_user_designs(vextrel_handle* system) {
    // The links are switched first, and the domain is rescanned after a 1 ms wait.
    int32_t s = switch_links(system, true);
    if (s != E_VEXTREL_OK) return s;
    VEXTREL_INFO("Rescanning for QUELT modules inside User FPGAs. This operation may\n");
    VEXTREL_INFO("deadlock if QUELT inside the user design does not respond correctly.\n");
    wait_ms(system, 1);
    if ((s = quelt_identify_scan(system->domain)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to scan QUELT domain: %s\n", vextrel_error_name(s));
        return s;
    }
    VEXTREL_INFO("Success.\n");
    return E_VEXTREL_OK;
}

// Reads the clock info of every site on every found board before any clock processing, and any
// failed read aborts. The CAC step also sets up the clock mux configuration in matrix before
// process_clock_sync runs.
int32_t user_clocks(vextrel_handle* system, int32_t step, vextrel_clock_matrix& matrix) {
    struct Sites {
        vextrel_site_clock_info of[VEXTREL_MAX_MOTHERBOARDS][VEXTREL_ACM_SITES];
    };
    // The table of VEXTREL_MAX_MOTHERBOARDS by VEXTREL_ACM_SITES entries is heap-allocated and
    // value-initialized, so rows past mb_count stay zero.
    const auto sites = std::make_unique<Sites>();
    auto& info = sites->of;
    for (int32_t mb = 0; mb < system->mb_count; ++mb) {
        for (int32_t i = 0; i < VEXTREL_ACM_SITES; ++i) {
            int32_t s = __vextrel_ctrl_get_info(system, mb, kInfoSites[i], &info[mb][i]);
            if (s != E_VEXTREL_OK) return s;
        }
    }
    if (step == VEXTREL_UP_STEP_CAC) {
        int32_t s = setup_clk_mux_cfg_cac(system, &matrix);
        if (s != E_VEXTREL_OK) return s;
    }
    return process_clock_sync(system, &matrix, info);
}

}  // namespace

// Runs the post-configuration chain in a fixed order and stops at the first failure: after-config
// callbacks, sync resets, rescan, user clocks, after-rescan callbacks, the events under
// system_configuration.sync_events, and after-sync callbacks. At each callback stage the board
// callbacks run before the general ones.
int32_t after_configuration(vextrel_handle* system, Description& d, int32_t step,
                            vextrel_clock_matrix& matrix) {
    int32_t s = board_callbacks(system, d, VEXTREL_CALLBACK_AFTER_CONFIG);
    if (s == E_VEXTREL_OK) s = general_callbacks(system, VEXTREL_CALLBACK_AFTER_CONFIG, false);
    if (s == E_VEXTREL_OK) s = reset_syncs(system);
    if (s == E_VEXTREL_OK) s = rescan_user_designs(system);
    if (s == E_VEXTREL_OK) s = user_clocks(system, step, matrix);
    if (s == E_VEXTREL_OK) s = board_callbacks(system, d, VEXTREL_CALLBACK_AFTER_RESCAN_BD);
    if (s == E_VEXTREL_OK) s = general_callbacks(system, VEXTREL_CALLBACK_AFTER_RESCAN, true);
    if (s == E_VEXTREL_OK) {
        s = xr_vextrel_process_sync_event_list_cfgpath(system, "system_configuration.sync_events");
    }
    if (s == E_VEXTREL_OK) s = board_callbacks(system, d, VEXTREL_CALLBACK_AFTER_SYNC);
    if (s == E_VEXTREL_OK) s = general_callbacks(system, VEXTREL_CALLBACK_AFTER_SYNC, true);
    return s;
}

}  // namespace up
