// The clock and sync source names of the configuration file and how they are read.
#ifndef VEXTREL_SRC_CLOCK_CLOCK_SOURCES_H
#define VEXTREL_SRC_CLOCK_CLOCK_SOURCES_H

#include <libconfig.h>
#include <stdint.h>

namespace clockmgmt {

struct SourceName {
    const char* name;
    int32_t code;        // multiplexer source code
    int32_t generator;   // generator reference source ID, -1 for none
    bool reads_factors;  // multiply and divide are required
};

// Reads the source setting `key` of a clock (`sync` false) or sync and finds it in its table:
// *out stays null when the setting is absent. A setting that is not a text, or a name not in
// the table, gives E_VEXTREL_INTERNAL_ERROR with a critical message located at `function`.
int32_t read_source(const config_t* config, const char* function, bool sync, const char* key,
                    const SourceName** out);

// A board that takes a clock or sync from a neighbour it does not have:
// E_VEXTREL_CONFIG_WRONG_ENTRY with its message. `index` counts from 0.
int32_t check_neighbour(int32_t code, int32_t index, int32_t count);

}  // namespace clockmgmt

#endif
