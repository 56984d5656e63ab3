// Registration of plugin callbacks. Records grow one at a time; a failed growth keeps what was
// registered before, so one refused registration never silently drops the others.
#include "plugins/plugin_registry.h"

#include <cstdlib>
#include <cstring>

#include "core/log_macros.h"
#include "vextrel/errors.h"
#include "vextrel/plugin.h"

namespace vextrel_plugin {

// Frees the vendor and name copies of each record from the end down to `first`. General records
// carry null strings from value-initialisation, and free on null does nothing.
void drop_callbacks_from(vextrel_handle* system, int32_t first) {
    for (int32_t i = system->callback_count - 1; i >= first; --i) {
        std::free(system->callbacks[i].vendor);
        std::free(system->callbacks[i].name);
    }
    // A `first` at or beyond the current count leaves the count unchanged.
    if (first < system->callback_count) system->callback_count = first;
    // An emptied array is released and nulled, so the next append starts from a fresh allocation.
    if (system->callback_count == 0) {
        std::free(system->callbacks);
        system->callbacks = nullptr;
    }
}

}  // namespace vextrel_plugin

namespace {

// Grows the array to callback_count + 1 and copies the record into it, so the array then owns the
// record's string copies. If realloc fails, the old array stays valid and the count is unchanged.
int32_t append(vextrel_handle* system, const vextrel_callback& record) {
    size_t bytes = sizeof(vextrel_callback) * static_cast<size_t>(system->callback_count + 1);
    void* grown = std::realloc(system->callbacks, bytes);
    if (!grown) {
        VEXTREL_ERROR("Out of memory\n");
        return E_VEXTREL_OUT_OF_MEMORY;
    }
    system->callbacks = static_cast<vextrel_callback*>(grown);
    system->callbacks[system->callback_count++] = record;
    return E_VEXTREL_OK;
}

// Checks vendor, name, func_type and callback in that order and logs only the first problem.
// func_type must lie in 0..VEXTREL_XBOARD_FUNC_TYPE_MAX inclusive.
int32_t check_xboard(const char* vendor, const char* name, int32_t func_type,
                     vextrel_xboard_callback callback) {
    const char* fn = "vextrel_plugin_register_xboard_callback";
    if (!vendor) {
        VEXTREL_ERROR("Error in %s(): vendor parameter cannot be NULL\n", fn);
    } else if (!name) {
        VEXTREL_ERROR("Error in %s(): name parameter cannot be NULL\n", fn);
    } else if (func_type < 0 || func_type > VEXTREL_XBOARD_FUNC_TYPE_MAX) {
        VEXTREL_ERROR("Error in %s(): unsupported func_type: %d\n", fn, func_type);
    } else if (!callback) {
        VEXTREL_ERROR("Error in %s(): callback_func cannot be NULL\n", fn);
    } else {
        return E_VEXTREL_OK;
    }
    return E_VEXTREL_PLUGIN_INIT_ERROR;
}

}  // namespace

extern "C" {

int32_t vextrel_plugin_register_xboard_callback(vextrel_handle* system, const char* vendor,
                                                const char* name, int32_t func_type,
                                                vextrel_xboard_callback callback) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN,
                  "vextrel_plugin_register_xboard_callback() in app called with the following "
                  "parameter:\n");
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "  vendor    = '%s'\n", vendor ? vendor : "(null)");
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "  name      = '%s'\n", name ? name : "(null)");
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "  func_type = %d\n", func_type);
    int32_t status = check_xboard(vendor, name, func_type, callback);
    if (status != E_VEXTREL_OK) return status;
    // Value-initialising the record leaves its other fields, including the general callback slot,
    // zeroed.
    vextrel_callback record{};
    record.kind = VEXTREL_CALLBACK_XBOARD;
    record.func_type = func_type;
    record.xboard = callback;
    // The strings are copied, so the caller's vendor and name need not outlive this call.
    record.vendor = strdup(vendor);
    record.name = strdup(name);
    if (record.vendor && record.name) status = append(system, record);
    // On any failure both copies are freed (one of them may be null). The function returns
    // append's error, or out of memory when a strdup failed.
    if (!record.vendor || !record.name || status != E_VEXTREL_OK) {
        std::free(record.vendor);
        std::free(record.name);
        return status != E_VEXTREL_OK ? status : E_VEXTREL_OUT_OF_MEMORY;
    }
    return E_VEXTREL_OK;
}

int32_t vextrel_plugin_register_general_callback(vextrel_handle* system, int32_t func_type,
                                                 vextrel_general_callback callback) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    const char* fn = "vextrel_plugin_register_general_callback";
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "%s() in app called with the following parameter:\n", fn);
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "  func_type = %d\n", func_type);
    // Accepts func_type from 0 to VEXTREL_GENERAL_FUNC_TYPE_MAX inclusive; a negative value fails.
    if (func_type < 0 || func_type > VEXTREL_GENERAL_FUNC_TYPE_MAX) {
        VEXTREL_ERROR("Error in %s(): unsupported func_type: %d\n", fn, func_type);
        return E_VEXTREL_PLUGIN_INIT_ERROR;
    }
    if (!callback) {
        VEXTREL_ERROR("Error in %s(): callback_func cannot be NULL\n", fn);
        return E_VEXTREL_PLUGIN_INIT_ERROR;
    }
    vextrel_callback record{};
    record.kind = VEXTREL_CALLBACK_GENERAL;
    record.func_type = func_type;
    record.general = callback;
    // General records leave vendor and name null, which is why the dispatcher matches them by kind
    // and func_type only.
    return append(system, record);
}

}  // extern "C"
