// The in-memory address map: every register and field as one entry, registers in address
// order each followed by its fields, and the index by name.
#ifndef VEXTREL_SRC_REGMAP_MODEL_H
#define VEXTREL_SRC_REGMAP_MODEL_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vextrel/regmap.h"

namespace vextrel::regmap {

// Where an entry was written, for the messages that point at it.
struct Origin {
    std::string file;
    int line = 0;
};

struct Field {
    std::string name;  // full dotted name
    std::string description;
    uint8_t msb = 0, lsb = 0;
    Origin origin;
};

struct Register {
    std::string name;
    std::string description;
    uint16_t address = 0;
    uint8_t width = 32;
    uint8_t access = VEXTREL_REGMAP_RW;
    std::vector<Field> fields;
    Origin origin;
};

// Registers and fields flattened, with their texts kept here so entries can point at them.
struct Entry {
    std::string name, reg_name, description;
    vextrel_regmap_entry view{};  // texts point into the strings above once the map is built
};

// Reads `path` and its includes into `registers` (file order). Statuses as vextrel_regmap_open.
int32_t parse_map(const std::string& path, std::vector<Register>& registers);

// Two registers at one address: the first such pair, told with both origins.
int32_t check_addresses(std::vector<Register>& registers);

}  // namespace vextrel::regmap

struct vextrel_regmap {
    std::vector<vextrel::regmap::Entry> entries;
    std::unordered_map<std::string, uint32_t> by_name;
};

#endif
