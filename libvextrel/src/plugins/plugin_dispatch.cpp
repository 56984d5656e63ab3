// Calling the registered plugin callbacks at the fixed points of bring-up and shutdown.
#include <cstring>

#include "core/log_macros.h"
#include "plugins/plugin_xboard_match.h"
#include "vextrel/errors.h"
#include "vextrel/plugin.h"

namespace {

// Calls every extension-board callback registered for this board; returns E_VEXTREL_OK when
// the run goes on, anything else ends it.
int32_t call_for_board(vextrel_handle* system, const vextrel_xboard& board, const char* instance,
                       int32_t func_type) {
    // callback_count is read again on each pass, so records that a callback appends during the
    // loop are visited as well.
    for (int32_t i = 0; i < system->callback_count; ++i) {
        const vextrel_callback cb = system->callbacks[i];  // a callback may register more
        if (cb.kind != VEXTREL_CALLBACK_XBOARD || cb.func_type != func_type) continue;
        // A callback applies only when both its vendor and its name equal the PROM's texts
        // exactly, case included.
        if (std::strcmp(cb.vendor, board.prom->vendor) != 0 ||
            std::strcmp(cb.name, board.prom->name) != 0) {
            continue;
        }
        VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN,
                      "calling callback function for xboard '%s' '%s' with config_str='%s'\n",
                      cb.vendor, cb.name, instance);
        // The callback receives the board's data and the instance's config text, and nothing that
        // identifies which entry of the instance list it came from.
        int32_t status = cb.xboard(system, func_type, board.data, system->domain, instance);
        if (status != E_VEXTREL_OK) {
            VEXTREL_ERROR(
                "callback to plugin function for xboard [vendor='%s', name='%s', "
                "instance='%s'] failed with status=%s\n",
                cb.vendor, cb.name, instance ? instance : "(null)", vextrel_error_name(status));
            // The callback's own status is replaced by E_VEXTREL_PLUGIN_CALL_ERROR, and the
            // remaining callbacks are not called.
            return E_VEXTREL_PLUGIN_CALL_ERROR;
        }
        // For BEFORE_UP, the first matching callback that succeeds ends the search with a non-OK
        // status. plugin_xboard_callbacks passes that status straight out, so no later board is
        // visited.
        if (func_type == VEXTREL_XBOARD_FUNC_BEFORE_UP) {
            return E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

// Calls every general callback registered for `func_type`, in registration order, and stops at the
// first one that fails.
int32_t plugin_general_callbacks(vextrel_handle* system, int32_t func_type) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "plugin_general_callbacks called with func_type = %d\n",
                  func_type);
    for (int32_t i = 0; i < system->callback_count; ++i) {
        const vextrel_callback cb = system->callbacks[i];  // a callback may register more
        if (cb.kind != VEXTREL_CALLBACK_GENERAL || cb.func_type != func_type) continue;
        VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "calling callback function\n");
        int32_t status = cb.general(system, func_type, system->domain);
        if (status != E_VEXTREL_OK) {
            VEXTREL_ERROR("general callback to plugin function failed with status=%d\n", status);
            return E_VEXTREL_PLUGIN_CALL_ERROR;
        }
    }
    return E_VEXTREL_OK;
}

int32_t plugin_xboard_callbacks(vextrel_handle* system, const vextrel_xboard_instance* instances,
                                int32_t instance_count, int32_t func_type) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "plugin_xboard_callbacks called with func_type = %d\n",
                  func_type);
    // A null `instances` counts as an empty list; instances with a null or empty config text are
    // skipped with all their boards.
    for (int32_t i = 0; instances && i < instance_count; ++i) {
        const vextrel_xboard_instance& instance = instances[i];
        if (!instance.config || !instance.config[0]) continue;
        for (int32_t b = 0; b < instance.board_count; ++b) {
            const vextrel_xboard& board = instance.boards[b];
            // Boards whose PROM matches no row of the board-size table get no callbacks at all.
            if (!vextrel_plugin::is_known_xboard(board.prom)) continue;
            int32_t status = call_for_board(system, board, instance.config, func_type);
            // Any non-OK status ends the run, including the BEFORE_UP status that call_for_board
            // returns on success.
            if (status != E_VEXTREL_OK) return status;
        }
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "leaving plugin_xboard_callbacks()\n");
    return E_VEXTREL_OK;
}

}  // extern "C"
