// The register operations of `vextrel reg` on one register interface: by name through an address
// map, or by address. Each prints its result on standard output (text or JSON) and returns
// E_VEXTREL_OK or the failing status; the library has told the reason through its messages.
#pragma once

#include <string>

#include "quelt/identify.h"
#include "vextrel/regmap.h"

namespace vcli {

struct RegTarget {
    const vextrel_regmap* map;  // null when no map was given: addresses only
    quelt_module* module;       // the register interface
    bool json;
};

// `what` is a name of the map or an address (0x20, 32).
int32_t reg_read(const RegTarget& t, const std::string& what);
// `assignment` is NAME=VALUE or ADDRESS=VALUE.
int32_t reg_write(const RegTarget& t, const std::string& assignment);
// Every register of the map that can be read, with its fields decoded.
int32_t reg_dump(const RegTarget& t);

}  // namespace vcli
