// Loading, initialising and unloading plugin libraries.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/log_macros.h"
#include "plugins/plugin_registry.h"
#include "plugins/plugin_search_path.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"
#include "vextrel/plugin.h"

namespace {

using init_fn = int32_t (*)(vextrel_handle*, quelt_domain*, const char*);
using deinit_fn = int32_t (*)(vextrel_handle*, quelt_domain*);

// Holds what every plugin must export: pointers to the major and minor version it was built
// against, and its init function.
struct Symbols {
    const int32_t* major;
    const int32_t* minor;
    init_fn init;
};

void* find_symbol(void* library, const char* name, const char* file) {
    // The pending error is cleared first, so the message read after a failed dlsym belongs to this
    // lookup.
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol) {
        const char* why = dlerror();
        VEXTREL_ERROR("Failed to find symbol '%s' in plugin '%s'", name, file);
        VEXTREL_ERROR("%s: %s", "Failed to find symbol", why ? why : "symbol is null");
    }
    return symbol;
}

// Looks up major, minor and init in that order and stops at the first one missing, so only that
// symbol is reported.
bool find_symbols(void* library, const char* file, Symbols& out) {
    out.major = static_cast<const int32_t*>(
        find_symbol(library, "vextrel_plugin_libvextrel_ver_major", file));
    if (!out.major) return false;
    out.minor = static_cast<const int32_t*>(
        find_symbol(library, "vextrel_plugin_libvextrel_ver_minor", file));
    if (!out.minor) return false;
    out.init = reinterpret_cast<init_fn>(find_symbol(library, "vextrel_plugin_init", file));
    return out.init != nullptr;
}

bool version_accepted(const Symbols& s, const char* file) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "plugin was build with libvextrel version %d.%d\n",
                  *s.major, *s.minor);
    // Only the major number is compared, and any major up to this library's is accepted whatever
    // the minor. With library major 2, a plugin built as 2.9 or 1.4 loads, while 3.0 is refused.
    if (*s.major <= VEXTREL_PLUGIN_API_MAJOR) return true;
    VEXTREL_ERROR(
        "Error loading plugin '%s': this plugin was compiled with a newer major release of "
        "libvextrel\n",
        file);
    VEXTREL_ERROR("  the plugin was compiled with a libvextrel version %d.%d\n", *s.major,
                  *s.minor);
    VEXTREL_ERROR("  this libvextrel has version %d.%d\n", VEXTREL_PLUGIN_API_MAJOR,
                  VEXTREL_PLUGIN_API_MINOR);
    return false;
}

// Grows the array by one slot. If realloc fails, the old array and plugin_count stay as they were,
// and the library stays the caller's to close.
int32_t append_plugin(vextrel_handle* system, void* library) {
    size_t bytes = sizeof(void*) * static_cast<size_t>(system->plugin_count + 1);
    void* grown = std::realloc(system->plugins, bytes);
    if (!grown) {
        VEXTREL_ERROR("Out of memory\n");
        return E_VEXTREL_OUT_OF_MEMORY;
    }
    system->plugins = static_cast<void**>(grown);
    system->plugins[system->plugin_count++] = library;
    return E_VEXTREL_OK;
}

// Calls the plugin's optional de-initialisation.
void deinit_library(vextrel_handle* system, void* library) {
    // The de-initialisation function is optional: when the symbol is missing, nothing is called.
    // Its return value is ignored.
    dlerror();
    auto deinit = reinterpret_cast<deinit_fn>(dlsym(library, "vextrel_plugin_deinit"));
    if (!deinit) return;
    deinit(system, system->domain);
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "plugin deinitialization function called\n");
}

// Loads and initialises; on failure returns the status and leaves `library` to the caller.
int32_t init_library(vextrel_handle* system, void* library, const char* file,
                     const char* config_text) {
    Symbols symbols{};
    if (!find_symbols(library, file, symbols)) return E_VEXTREL_PLUGIN_LOAD_ERROR;
    if (!version_accepted(symbols, file)) return E_VEXTREL_PLUGIN_LOAD_ERROR;
    // The plugin gets the whole configuration entry text and may register callbacks before it
    // returns an error.
    int32_t status = symbols.init(system, system->domain, config_text);
    if (status != E_VEXTREL_OK) {
        VEXTREL_ERROR(
            "Failed to call plugin initialization function 'vextrel_plugin_init' of plugin "
            "'%s': %s\n",
            file, vextrel_error_name(status));
        return status;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "plugin initialization function called\n");
    status = append_plugin(system, library);
    // When init succeeded but the library could not be recorded, the plugin is de-initialised here
    // so the caller can close it; the caller still receives the out-of-memory status.
    if (status != E_VEXTREL_OK) deinit_library(system, library);
    return status;
}

void report_not_found(const std::string& name, const std::vector<std::string>& prefixes) {
    VEXTREL_ERROR("Failed to find file '%s%s' within the plugin libraries.\n", name.c_str(),
                  VEXTREL_PLUGIN_SUFFIX);
    VEXTREL_ERROR("  Please check if the plugin name is correct within the system\n");
    VEXTREL_ERROR("    configuration file. The name is case sensitive.\n");
    VEXTREL_ERROR("  This is the current plugin library search path:\n");
    for (size_t i = 0; i < prefixes.size(); ++i) {
        VEXTREL_ERROR("    %d: %s\n", static_cast<int>(i + 1), prefixes[i].c_str());
    }
}

// Finds and loads the plugin of one "plugin_list" entry.
int32_t load_entry(vextrel_handle* system, const std::string& entry,
                   const std::vector<std::string>& prefixes) {
    // The name is the text before the first space, while the whole entry goes to the plugin: "foo
    // a=1" looks up "foo" and passes "foo a=1". An entry with no space uses all of it as the name.
    std::string name = entry.substr(0, entry.find(' '));
    // The name is checked before any path is built, so the lookup stays inside the prefixes.
    if (!vextrel_plugin::is_plain_name(name)) {
        VEXTREL_ERROR(
            "Invalid plugin name '%s': only letters, digits, '_', '.' and '-' are allowed, and "
            "no '..'\n",
            name.c_str());
        return E_VEXTREL_PLUGIN_LOAD_ERROR;
    }
    std::string file = vextrel_plugin::find_library(prefixes, name);
    if (file.empty()) {
        report_not_found(name, prefixes);
        return E_VEXTREL_PLUGIN_LOAD_ERROR;
    }
    int32_t status = plugin_load(system, file.c_str(), entry.c_str());
    if (status != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to load plugin '%s' using file '%s': %s\n", name.c_str(),
                      file.c_str(), vextrel_error_name(status));
    }
    return status;
}

}  // namespace

extern "C" {

int32_t plugin_load(vextrel_handle* system, const char* file, const char* config_text) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    if (!file) return E_VEXTREL_WRONG_PARAMETER;
    // RTLD_NOW resolves every symbol at load time, so unresolved references fail here and not at
    // their first call. RTLD_LOCAL keeps the plugin's symbols out of the global namespace.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        VEXTREL_ERROR("Failed to load plugin '%s':\n", file);
        VEXTREL_ERROR("%s: %s", "Failed to load plugin", why ? why : "unknown error");
        return E_VEXTREL_PLUGIN_LOAD_ERROR;
    }
    // Whatever the plugin registered before failing points into its code: drop it before the
    // library goes away.
    int32_t callbacks_before = system->callback_count;
    // A null config text is passed to the plugin as "".
    int32_t status = init_library(system, library, file, config_text ? config_text : "");
    if (status != E_VEXTREL_OK) {
        vextrel_plugin::drop_callbacks_from(system, callbacks_before);
        dlclose(library);
        return status;
    }
    VEXTREL_INFO("Plugin '%s' loaded\n", file);
    return E_VEXTREL_OK;
}

int32_t plugin_load_all(vextrel_handle* system) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "start loading plugins\n");
    // Without a domain there is no config, so no entry is read. The search path is still built,
    // and may still warn about VEXTREL.
    const config_t* config = system->domain ? quelt_domain_config(system->domain) : nullptr;
    std::vector<std::string> prefixes = vextrel_plugin::search_path(config);
    // Keys are tried at index 0, 1, 2 and so on until the first one that is missing, so a gap ends
    // the list. The first entry that fails aborts the rest, and plugins loaded before it stay
    // loaded.
    for (int i = 0; config; ++i) {
        char key[64];
        vextrel_config_key(key, sizeof key, VEXTREL_KEY_PLUGIN_LIST_ELEM_FMT, i);
        VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "checking config key '%s'...\n", key);
        const char* entry = nullptr;
        if (config_lookup_string(config, key, &entry) != CONFIG_TRUE) break;
        int32_t status = load_entry(system, entry, prefixes);
        if (status != E_VEXTREL_OK) return status;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "end loading plugins\n");
    return E_VEXTREL_OK;
}

void plugin_unload_all(vextrel_handle* system) {
    if (!system) return;
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "start unloading plugins\n");
    // Callbacks go first because they point into the libraries closed below.
    vextrel_plugin::drop_callbacks_from(system, 0);
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "all callbacks removed\n");
    // Plugins are de-initialised and closed in reverse load order, newest first.
    for (int32_t i = system->plugin_count - 1; i >= 0; --i) {
        deinit_library(system, system->plugins[i]);
        dlclose(system->plugins[i]);
    }
    // Afterwards the count is 0 and the array is null, so a second call only logs.
    std::free(system->plugins);
    system->plugins = nullptr;
    system->plugin_count = 0;
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "end unloading plugins\n");
}

}  // extern "C"
