/* Plugins: shared libraries listed in the configuration ("plugin_list") that extend the system,
 * above all for extension boards the library does not know. A plugin exports
 *   int32_t vextrel_plugin_libvextrel_ver_major, vextrel_plugin_libvextrel_ver_minor;
 *   int32_t vextrel_plugin_init(vextrel_handle*, quelt_domain*, const char* config_text);
 *   int32_t vextrel_plugin_deinit(vextrel_handle*, quelt_domain*);   (optional)
 * and registers its callbacks from inside vextrel_plugin_init.
 *
 * Library files are "<dir>/plugin/linux/<name>.so", searched in these directories, in order:
 * ".", the directory of the configuration file, the entries of VEXTREL_PLUGINS (separated by ';',
 * last entry first) and the directory named by VEXTREL. Plugin names are plain file names
 * (letters, digits, '_', '.', '-', never ".."); any other name is refused before the search.
 *
 * Everything here runs on the thread that owns the handle (the open, the bring-up and the
 * close); plugins are called on that thread too. */
#ifndef VEXTREL_PLUGIN_H
#define VEXTREL_PLUGIN_H

#include <stdint.h>

#include "quelt/domain.h"
#include "vextrel/handle.h"
#include "vextrel/idprom.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Version of this library as plugins see it. A plugin built with a newer major version is
 * refused; any older or equal major version is accepted. */
#define VEXTREL_PLUGIN_API_MAJOR 3
#define VEXTREL_PLUGIN_API_MINOR 0

/* Directory below each search directory that holds the plugin libraries. */
#define VEXTREL_PLUGIN_SUBDIR "plugin/linux/"
#define VEXTREL_PLUGIN_SUFFIX ".so"

enum { VEXTREL_CALLBACK_GENERAL = 0, VEXTREL_CALLBACK_XBOARD = 1 };

/* Highest func_type of each callback kind. */
enum { VEXTREL_GENERAL_FUNC_TYPE_MAX = 6, VEXTREL_XBOARD_FUNC_TYPE_MAX = 5 };

/* func_type 3 of the extension-board callbacks runs before the power-up; a successful callback
 * of that type takes the power-up over (the dispatch then returns
 * E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP). */
enum { VEXTREL_XBOARD_FUNC_BEFORE_UP = 3 };

/* The bring-up's description of the system during one run: the boards of the scan with their
 * identification PROMs and links, the FPGA modules with their families and configuration paths,
 * and the configured extension-board instances. Opaque to plugins. */
typedef struct vextrel_system_description vextrel_system_description;

/* The bring-up's arguments as the extension-board callbacks of func_type 3
 * (VEXTREL_XBOARD_FUNC_BEFORE_UP) see them: the handle's `callback_args` points at this record
 * while those callbacks run, and is null at every other time. The bring-up owns the record and
 * the description; both are valid only during the callback, on the bring-up's thread. */
typedef struct vextrel_callback_args {
    vextrel_system_description* system_description;
    int32_t progress;             /* show progress while bitstreams load */
    int32_t override_flag;        /* replace the modules' over-temperature shutdown value... */
    int32_t override_temperature; /* ...by this one (degrees Celsius) */
    int32_t step;                 /* 0 whole bring-up, 1 up to the FPGA configuration, 2 after it */
} vextrel_callback_args;

typedef int32_t (*vextrel_general_callback)(vextrel_handle* system, int32_t func_type,
                                            quelt_domain* domain);
typedef int32_t (*vextrel_xboard_callback)(vextrel_handle* system, int32_t func_type,
                                           void* board_data, quelt_domain* domain,
                                           const char* instance);

/* One registration, kept in the handle's `callbacks` array in registration order. `vendor` and
 * `name` (extension-board callbacks only) are copies owned by the record. */
typedef struct vextrel_callback {
    int32_t kind;
    int32_t func_type;
    char* vendor;
    char* name;
    vextrel_general_callback general;
    vextrel_xboard_callback xboard;
} vextrel_callback;

/* One extension board of a configured instance: its decoded PROM and the data handed to the
 * plugin (the board's record in the caller's system description; not touched here). */
typedef struct vextrel_xboard {
    const idprom* prom;
    void* data;
} vextrel_xboard;

/* A configured extension-board instance: its configuration text (null or empty: no plugin is
 * asked about it) and its boards. */
typedef struct vextrel_xboard_instance {
    const char* config;
    const vextrel_xboard* boards;
    int32_t board_count;
} vextrel_xboard_instance;

/* Loads every plugin of "plugin_list" in list order (the last step of the open, under the
 * resource lock). The first plugin that cannot be found, loaded or initialised ends the run
 * with its status; the plugins loaded before it stay loaded (the close unloads them). */
int32_t plugin_load_all(vextrel_handle* system);

/* Loads one library file (a path) and initialises it with `config_text`. On failure nothing of
 * the plugin stays behind: callbacks it registered are dropped and the library is unloaded. */
int32_t plugin_load(vextrel_handle* system, const char* file, const char* config_text);

/* Drops all callbacks, then de-initialises and unloads the plugins, last loaded first. Called by
 * the close; safe on a handle without plugins. */
void plugin_unload_all(vextrel_handle* system);

/* For plugins, from inside vextrel_plugin_init (or later on the handle's thread). Vendor and
 * name are copied. E_VEXTREL_PLUGIN_INIT_ERROR for a null text or callback or a func_type out
 * of range; E_VEXTREL_OUT_OF_MEMORY leaves earlier registrations in place. */
int32_t vextrel_plugin_register_xboard_callback(vextrel_handle* system, const char* vendor,
                                                const char* name, int32_t func_type,
                                                vextrel_xboard_callback callback);
int32_t vextrel_plugin_register_general_callback(vextrel_handle* system, int32_t func_type,
                                                 vextrel_general_callback callback);

/* Runs the general callbacks of `func_type` in registration order; the first failing one ends
 * the run with E_VEXTREL_PLUGIN_CALL_ERROR. */
int32_t plugin_general_callbacks(vextrel_handle* system, int32_t func_type);

/* Runs the extension-board callbacks of `func_type` for every board of every instance with a
 * configuration text, when the board's PROM size and relative connector position name a known
 * board size and the callback's vendor and name equal the PROM's. A failing callback ends the
 * run with E_VEXTREL_PLUGIN_CALL_ERROR; with func_type 3 the first successful one ends it with
 * E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP (point the handle's `callback_args` at a
 * vextrel_callback_args record first). */
int32_t plugin_xboard_callbacks(vextrel_handle* system, const vextrel_xboard_instance* instances,
                                int32_t instance_count, int32_t func_type);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
