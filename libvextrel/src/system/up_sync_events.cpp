// The synchronisation event list of the configuration: entries of the form
// ("motherboard_<n>.sync_<k>", event) or ("sleep", milliseconds), sent in list order.
#include <libconfig.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "motherboard/sync_event_names.h"
#include "system/up_internal.h"
#include "vextrel/config.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"

namespace up {
namespace {

// Builds the libconfig path of element `k` of list entry `i`; for example, path "sync_events" with
// i = 2 and k = 1 gives "sync_events.[2].[1]".
std::string element(const char* path, int i, int k) {
    return std::string(path) + ".[" + std::to_string(i) + "].[" + std::to_string(k) + "]";
}

// The event code of element 1 (a name or an integer), or -1.
int64_t event_code(const config_setting_t* s) {
    // A missing element gives -1, which the caller reports as an invalid value.
    if (!s) return -1;
    // Integer settings are taken as the event code directly; a negative integer is rejected by the
    // caller just like an unknown name.
    if (config_setting_type(s) == CONFIG_TYPE_INT) return config_setting_get_int(s);
    if (config_setting_type(s) == CONFIG_TYPE_INT64) return config_setting_get_int64(s);
    return ctrlfpga::sync_event_code(config_setting_get_string(s));
}

// Waits for the number of milliseconds given in element 1 of a "sleep" entry. Only an integer
// setting is accepted, so a string or a missing element fails the whole list.
int32_t sleep_entry(vextrel_handle* system, const std::string& key) {
    const config_setting_t* s = config_lookup(vextrel_config(system), key.c_str());
    const bool integer = s && (config_setting_type(s) == CONFIG_TYPE_INT ||
                               config_setting_type(s) == CONFIG_TYPE_INT64);
    if (!integer) {
        VEXTREL_CRITICAL("config file entry <%s> not found\n", key.c_str());
        return E_VEXTREL_INTERNAL_ERROR;
    }
    const long ms = static_cast<long>(config_setting_get_int64(s));
    VEXTREL_INFO("    sleep for %ld milliseconds\n", ms);
    wait_ms(system, ms);
    return E_VEXTREL_OK;
}

// Sends one event to the sync line named by `target`. The motherboard number in the text is
// 1-based and is passed on 0-based.
int32_t event_entry(vextrel_handle* system, const char* target, const std::string& key) {
    int mb = 0, sync = 0, used = 0;
    // The %n check makes trailing text an error: "motherboard_1.sync_0x" scans two numbers but
    // leaves `used` pointing at 'x'.
    if (std::sscanf(target, "motherboard_%d.sync_%d%n", &mb, &sync, &used) != 2 ||
        target[used] != '\0' || mb < 1 || mb > system->mb_count) {
        VEXTREL_CRITICAL("Failed to scan <%s>???\n", target);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    const int64_t code = event_code(config_lookup(vextrel_config(system), key.c_str()));
    if (code < 0) {
        VEXTREL_CRITICAL("Invalid sync event value for <%s>???\n", key.c_str());
        return E_VEXTREL_INTERNAL_ERROR;
    }
    int32_t s = E_VEXTREL_OK;
    if (sync == 0 && code == VEXTREL_SYNC_RESET_1) {
        VEXTREL_INFO("Disabling QUELT communication before applying reset to to it \n");
        if ((s = switch_links(system, false)) != E_VEXTREL_OK) return s;
    }
    VEXTREL_INFO("    applying sync event %ld to motherboard_%d.sync_%d\n", static_cast<long>(code),
                 mb, sync);
    s = vextrel_acm_sync_event(system, mb - 1, sync, static_cast<int32_t>(code));
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to process sync event <%s>: '%s': %s\n", target, key.c_str(),
                      vextrel_error_name(s));
        return s;
    }
    if (sync == 0 && code == VEXTREL_SYNC_RESET_0) {
        VEXTREL_INFO("Enabling QUELT communication after releasing reset \n");
        s = switch_links(system, true);
    }
    return s;
}

}  // namespace
}  // namespace up

// Sends the entries of the list at `path` in order. A path that is not in the configuration is not
// an error, and nothing is sent.
extern "C" int32_t xr_vextrel_process_sync_event_list_cfgpath(vextrel_handle* system,
                                                              const char* path) {
    if (!system || !path) return E_VEXTREL_MISSING_HANDLE;
    if (!config_lookup(vextrel_config(system), path)) return E_VEXTREL_OK;
    VEXTREL_INFO("  Processing sync_events list\n");
    // The list ends at the first entry whose element 0 cannot be read as a string. Any failing
    // entry stops the loop, and the events sent before it stay applied.
    for (int i = 0;; ++i) {
        const char* target = nullptr;
        if (!vextrel_config_string(vextrel_config(system), up::element(path, i, 0).c_str(),
                                   &target)) {
            return E_VEXTREL_OK;
        }
        const std::string value = up::element(path, i, 1);
        int32_t s = std::strcmp(target, "sleep") == 0 ? up::sleep_entry(system, value)
                                                      : up::event_entry(system, target, value);
        if (s != E_VEXTREL_OK) return s;
    }
}
