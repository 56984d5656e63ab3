// Opening and closing a map, and finding its registers and fields by name or by position.
#include <algorithm>
#include <new>

#include "core/log_macros.h"
#include "regmap/regmap_model.h"
#include "vextrel/errors.h"

namespace vextrel::regmap {
namespace {

// Makes the register's own entry covering all of its bits (msb = width - 1, lsb = 0), with 0 in
// the last member where field entries put 1. Its text pointers stay null until flatten sets them.
Entry register_entry(const Register& r) {
    Entry e;
    e.name = e.reg_name = r.name;
    e.description = r.description;
    e.view = {
        nullptr, nullptr, nullptr, r.address, r.width, r.access, static_cast<uint8_t>(r.width - 1),
        0,       0};
    return e;
}

// A field entry takes address, width and access from its register, so a read or write of the field
// goes to the register's address.
Entry field_entry(const Register& r, const Field& f) {
    Entry e;
    e.name = f.name;
    e.reg_name = r.name;
    e.description = f.description;
    e.view = {nullptr, nullptr, nullptr, r.address, r.width, r.access, f.msb, f.lsb, 1};
    return e;
}

// Registers in address order, each followed by its fields from the most significant down.
void flatten(std::vector<Register>& registers, vextrel_regmap& map) {
    for (Register& r : registers) {
        map.entries.push_back(register_entry(r));
        // Fields are ordered by descending msb. The parser rejects overlapping fields, so no two
        // share an msb and the order is strict.
        std::sort(r.fields.begin(), r.fields.end(),
                  [](const Field& a, const Field& b) { return a.msb > b.msb; });
        for (const Field& f : r.fields) map.entries.push_back(field_entry(r, f));
    }
    // Text pointers are taken only after every entry has been pushed. Growing the vector moves its
    // strings, and short strings can change address when moved.
    for (uint32_t i = 0; i < map.entries.size(); ++i) {
        Entry& e = map.entries[i];
        e.view.name = e.name.c_str();
        e.view.reg_name = e.reg_name.c_str();
        e.view.description = e.description.c_str();
        // The parser refuses duplicate names, so each name maps to exactly one entry index.
        map.by_name.emplace(e.name, i);
    }
}

}  // namespace

// The stable sort keeps file order among equal addresses, so `a` is the register read first. Only
// the first adjacent pair at one address is reported.
int32_t check_addresses(std::vector<Register>& registers) {
    std::stable_sort(registers.begin(), registers.end(),
                     [](const Register& a, const Register& b) { return a.address < b.address; });
    for (size_t i = 1; i < registers.size(); ++i) {
        const Register& a = registers[i - 1];
        const Register& b = registers[i];
        if (a.address != b.address) continue;
        VEXTREL_ERROR("%s:%d: register '%s' overlaps '%s' (%s:%d) at address 0x%04x\n",
                      b.origin.file.c_str(), b.origin.line, b.name.c_str(), a.name.c_str(),
                      a.origin.file.c_str(), a.origin.line, a.address);
        return E_VEXTREL_CONFIG_INCONSISTENT_ENTRY;
    }
    return E_VEXTREL_OK;
}

}  // namespace vextrel::regmap

using vextrel::regmap::Register;

// *map is cleared before the path check, so on every failure after the null check the caller holds
// a null map.
extern "C" int32_t vextrel_regmap_open(const char* path, vextrel_regmap** map) {
    if (map == nullptr) return E_VEXTREL_WRONG_PARAMETER;
    *map = nullptr;
    if (path == nullptr) return E_VEXTREL_WRONG_PARAMETER;
    try {
        std::vector<Register> registers;
        int32_t s = vextrel::regmap::parse_map(path, registers);
        // Addresses are checked only once the parse succeeded; the first failing status of the two
        // is returned.
        if (s == E_VEXTREL_OK) s = vextrel::regmap::check_addresses(registers);
        if (s != E_VEXTREL_OK) return s;
        // Allocation failures in new or flatten surface as the out-of-memory status through the
        // catch below.
        auto* m = new vextrel_regmap;
        vextrel::regmap::flatten(registers, *m);
        *map = m;
        return E_VEXTREL_OK;
    } catch (const std::bad_alloc&) {
        return E_VEXTREL_OUT_OF_MEMORY;
    }
}

extern "C" int32_t vextrel_regmap_close(vextrel_regmap** map) {
    // A null handle pointer or an already closed map is reported instead of being ignored.
    if (map == nullptr || *map == nullptr) return E_VEXTREL_MISSING_HANDLE;
    delete *map;
    *map = nullptr;
    return E_VEXTREL_OK;
}

extern "C" int32_t vextrel_regmap_lookup(const vextrel_regmap* map, const char* name,
                                         vextrel_regmap_entry* entry) {
    if (map == nullptr || name == nullptr || entry == nullptr) return E_VEXTREL_WRONG_PARAMETER;
    // The name must match exactly. The copied view's text pointers point into the map and stay
    // valid only while it is open.
    auto it = map->by_name.find(name);
    if (it == map->by_name.end()) {
        VEXTREL_ERROR("No register or field '%s' in the map\n", name);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    *entry = map->entries[it->second].view;
    return E_VEXTREL_OK;
}

extern "C" uint32_t vextrel_regmap_entry_count(const vextrel_regmap* map) {
    // Counts registers and fields together, in the order flatten laid them out; a null map has
    // none.
    return map == nullptr ? 0 : static_cast<uint32_t>(map->entries.size());
}

extern "C" int32_t vextrel_regmap_entry_at(const vextrel_regmap* map, uint32_t index,
                                           vextrel_regmap_entry* entry) {
    // Indexes run from 0 to count - 1; anything else is a parameter error.
    if (map == nullptr || entry == nullptr || index >= map->entries.size())
        return E_VEXTREL_WRONG_PARAMETER;
    *entry = map->entries[index].view;
    return E_VEXTREL_OK;
}
