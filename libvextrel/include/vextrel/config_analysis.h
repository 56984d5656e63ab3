/* Checking the system_configuration section of a configuration file before the bring-up uses
 * it: which motherboards, FPGA modules, clocks, synchronisation events and extension boards are
 * configured, and whether every key holds an allowed value.
 *
 * All operations only read the configuration and may run on any thread, as long as nobody
 * changes the configuration meanwhile. Every problem is reported through the system library's
 * message handler, naming the key and what is wrong with it. */
#ifndef VEXTREL_CONFIG_ANALYSIS_H
#define VEXTREL_CONFIG_ANALYSIS_H

#include <libconfig.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Analyses the whole system_configuration section. The analysis goes on past a failing check to
 * the checks that do not depend on it, so one run reports every independent problem of the
 * file; the status returned is that of the first failure: E_VEXTREL_CONFIG_MISSING_ENTRY,
 * E_VEXTREL_CONFIG_WRONG_ENTRY, E_VEXTREL_CONFIG_TO_MUCH_ENTRIES or E_VEXTREL_OUT_OF_MEMORY (which
 * ends the analysis at once). E_VEXTREL_OK when the file passes; warnings never fail it. A null
 * configuration is a missing section. */
int32_t xr_vextrel_analyse_config_file(const config_t* config);

/* Checks that the string key `key` holds one of `values` (a list ended by a null pointer).
 * Missing or not a string: E_VEXTREL_CONFIG_MISSING_ENTRY; another text:
 * E_VEXTREL_CONFIG_WRONG_ENTRY, after a message listing the possible values. */
int32_t config_check_enum(const config_t* config, const char* key, const char* const* values);

/* Checks that the integer key `key` lies within minimum..maximum (both included). Missing or not
 * an integer: E_VEXTREL_CONFIG_MISSING_ENTRY; outside: E_VEXTREL_CONFIG_WRONG_ENTRY. */
int32_t config_check_int_range(const config_t* config, const char* key, int32_t minimum,
                               int32_t maximum);

#ifdef __cplusplus
}
#endif

#endif
