// Register reads, writes and dumps by name (masking and shifting are the map's) or by address.
#include "reg_access.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "cli_system.h"
#include "quelt/regif.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"

namespace vcli {
namespace {

// A whole unsigned number in C notation (0x20, 32); no sign, nothing after it.
bool to_number(const std::string& text, uint64_t& out) {
    // A leading sign is refused because strtoull would accept "-1" and wrap it to a huge value.
    // Base 0 reads "0x20" as hex, "010" as octal 8 and "32" as decimal. Empty text, trailing text
    // ("0x20z") and overflow (errno ERANGE) all give false. Leading whitespace is still skipped by
    // strtoull, so " 32" is accepted.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text.c_str(), &end, 0);
    return *end == '\0' && errno == 0;
}

// The register width of the interface, for access by address.
int32_t interface_width(quelt_module* module, uint32_t& width) {
    // The width is bits 16 to 31 of info[0]; info[0] = 0x00200000 gives 32. Modules that fail the
    // register-interface check are refused.
    if (quelt_regif_info_check(module) != E_QUELT_OK) {
        std::fprintf(stderr, "The module is not a register interface\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    width = static_cast<uint32_t>((module->info[0] >> 16) & 0xFFFF);
    return E_VEXTREL_OK;
}

// Guards bits >= 64 because shifting a 64-bit value by 64 or more is undefined. Example: value
// 0x1FFFF with 16 bits shifts to 1, so it does not fit.
bool fits(uint64_t value, uint32_t bits) {
    return bits >= 64 || value >> bits == 0;
}

// The regif calls take a 16-bit address, so addresses above 0xFFFF are refused rather than
// truncated. One register (count 1) of the interface's width is read, and 16- and 32-bit results
// are zero-extended into value. Any other width is left to access by name.
int32_t read_address(quelt_module* module, uint64_t address, uint64_t& value) {
    uint32_t width = 0;
    int32_t s = interface_width(module, width);
    if (s != E_VEXTREL_OK) return s;
    if (address > 0xFFFF) {
        std::fprintf(stderr, "Register address 0x%" PRIx64 " beyond 0xFFFF\n", address);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    const auto a = static_cast<uint16_t>(address);
    switch (width) {
        case 16: {
            uint16_t v = 0;
            s = quelt_regif_read_16(module, a, 1, &v);
            value = v;
            return s;
        }
        case 32: {
            uint32_t v = 0;
            s = quelt_regif_read_32(module, a, 1, &v);
            value = v;
            return s;
        }
        case 64:
            return quelt_regif_read_64(module, a, 1, &value);
        default:
            std::fprintf(stderr, "Registers of %u bits are read by name only\n", width);
            return E_VEXTREL_WRONG_PARAMETER;
    }
}

// The value is checked against the width before the narrowing casts, so 0x10000 into a 16-bit
// register is refused instead of silently writing 0.
int32_t write_address(quelt_module* module, uint64_t address, uint64_t value) {
    uint32_t width = 0;
    int32_t s = interface_width(module, width);
    if (s != E_VEXTREL_OK) return s;
    if (address > 0xFFFF || !fits(value, width)) {
        std::fprintf(stderr, "0x%" PRIx64 "=0x%" PRIx64 ": no register or too wide for %u bits\n",
                     address, value, width);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    const auto a = static_cast<uint16_t>(address);
    switch (width) {
        case 16: {
            const auto v = static_cast<uint16_t>(value);
            return quelt_regif_write_16(module, a, 1, &v);
        }
        case 32: {
            const auto v = static_cast<uint32_t>(value);
            return quelt_regif_write_32(module, a, 1, &v);
        }
        case 64:
            return quelt_regif_write_64(module, a, 1, &value);
        default:
            std::fprintf(stderr, "Registers of %u bits are written by name only\n", width);
            return E_VEXTREL_WRONG_PARAMETER;
    }
}

// Reached when the text is not a number and no --map was given, so a name cannot be resolved.
int32_t needs_map(const std::string& name) {
    std::fprintf(stderr, "'%s' is no address, and names need a map (--map FILE)\n", name.c_str());
    return E_VEXTREL_WRONG_PARAMETER;
}

// Text output shows the name or address as the user typed it, with the value in hex; JSON gives
// the resolved address and the value in decimal.
void print_value(const RegTarget& t, const std::string& name, uint64_t address, uint64_t value) {
    if (t.json)
        std::printf("{\"name\": %s, \"address\": %" PRIu64 ", \"value\": %" PRIu64 "}\n",
                    json_string(name).c_str(), address, value);
    else
        std::printf("%s = 0x%" PRIx64 "\n", name.c_str(), value);
}

// Any access value other than RO or WO is shown as rw.
const char* access_name(uint8_t access) {
    return access == VEXTREL_REGMAP_RO ? "ro" : access == VEXTREL_REGMAP_WO ? "wo" : "rw";
}

// The text value is zero-padded to ceil(width/4) hex digits: width 12 gives 3 digits, as in
// 0x0abc. An unreadable register prints "-" right-aligned in that many digits plus 2 (for "0x"),
// so the columns stay aligned. In JSON the register object is left open with "fields": [ started.
// The "}," prefix closes the previous object after reg_dump has closed its field list with "]".
void print_register(const RegTarget& t, const vextrel_regmap_entry& e, bool readable,
                    uint64_t value, bool first) {
    if (!t.json) {
        std::printf("%-28s 0x%04x %s ", e.name, e.address, access_name(e.access));
        if (readable)
            std::printf("0x%0*" PRIx64, (e.width + 3) / 4, value);
        else
            std::printf("%*s", (e.width + 3) / 4 + 2, "-");
        std::printf("  %s\n", e.description);
        return;
    }
    std::printf(
        "%s\n  {\"name\": %s, \"address\": %u, \"width\": %u, \"access\": \"%s\", "
        "\"description\": %s, \"value\": ",
        first ? "" : "},", json_string(e.name).c_str(), e.address, e.width, access_name(e.access),
        json_string(e.description).c_str());
    if (readable)
        std::printf("%" PRIu64 ", \"fields\": [", value);
    else
        std::printf("null, \"fields\": [");
}

void print_field(const RegTarget& t, const vextrel_regmap_entry& f, bool readable,
                 uint64_t register_value, bool first) {
    // The field is extracted even when the register is unreadable (its value is then 0), but it is
    // printed only when readable.
    const uint64_t v = vextrel_regmap_extract(&f, register_value);
    if (!t.json) {
        char bits[16];
        std::snprintf(bits, sizeof bits, "[%u:%u]", f.msb, f.lsb);
        std::printf("  %-26s %-9s ", f.name, bits);
        if (readable)
            std::printf("0x%" PRIx64, v);
        else
            std::printf("-");
        std::printf("  %s\n", f.description);
        return;
    }
    // Each JSON field object is closed here, and fields are separated by ", " inside their
    // register's list.
    std::printf("%s{\"name\": %s, \"msb\": %u, \"lsb\": %u, \"description\": %s, \"value\": ",
                first ? "" : ", ", json_string(f.name).c_str(), f.msb, f.lsb,
                json_string(f.description).c_str());
    if (readable)
        std::printf("%" PRIu64 "}", v);
    else
        std::printf("null}");
}

}  // namespace

// Numbers are tried first, so text that parses as a number is always an address, even if the map
// has a name like it. By name, the entry is looked up first only to get its address for the
// output.
int32_t reg_read(const RegTarget& t, const std::string& what) {
    uint64_t address = 0;
    uint64_t value = 0;
    if (to_number(what, address)) {
        const int32_t s = read_address(t.module, address, value);
        if (s == E_VEXTREL_OK) print_value(t, what, address, value);
        return s;
    }
    if (t.map == nullptr) return needs_map(what);
    vextrel_regmap_entry e;
    int32_t s = vextrel_regmap_lookup(t.map, what.c_str(), &e);
    if (s == E_VEXTREL_OK) s = vextrel_regmap_read(t.map, t.module, what.c_str(), &value);
    if (s == E_VEXTREL_OK) print_value(t, what, e.address, value);
    return s;
}

int32_t reg_write(const RegTarget& t, const std::string& assignment) {
    // The text is split at the first '=': "A=B=C" gives name "A" and value "B=C", which is not a
    // number and is refused.
    const size_t equals = assignment.find('=');
    const std::string name = assignment.substr(0, equals);
    uint64_t value = 0;
    if (equals == std::string::npos || !to_number(assignment.substr(equals + 1), value)) {
        std::fprintf(stderr, "'%s': write takes NAME=VALUE or ADDRESS=VALUE\n", assignment.c_str());
        return E_VEXTREL_WRONG_PARAMETER;
    }
    uint64_t address = 0;
    if (to_number(name, address)) return write_address(t.module, address, value);
    if (t.map == nullptr) return needs_map(name);
    return vextrel_regmap_write(t.map, t.module, name.c_str(), value);
}

// Walks the map's entries in order. A field uses the value and readability of the last register
// before it. A field that comes before any register counts as unreadable.
int32_t reg_dump(const RegTarget& t) {
    const uint32_t count = vextrel_regmap_entry_count(t.map);
    uint64_t value = 0;
    bool readable = false;
    bool first_register = true;
    bool first_field = true;
    if (t.json) std::printf("[");
    for (uint32_t i = 0; i < count; ++i) {
        vextrel_regmap_entry e;
        int32_t s = vextrel_regmap_entry_at(t.map, i, &e);
        if (s != E_VEXTREL_OK) return s;
        if (e.is_field) {
            print_field(t, e, readable, value, first_field);
            first_field = false;
            continue;
        }
        // Write-only registers are listed without a value: reading them is refused.
        readable = e.access != VEXTREL_REGMAP_WO;
        value = 0;
        if (readable && (s = vextrel_regmap_read(t.map, t.module, e.name, &value)) != E_VEXTREL_OK)
            return s;
        // In JSON, "]" closes the previous register's field list before the next register's "},"
        // prefix closes its object.
        if (t.json && !first_register) std::printf("]");
        print_register(t, e, readable, value, first_register);
        first_register = false;
        first_field = true;
    }
    // With no registers only the empty list is printed; otherwise "]}" closes the last field list
    // and its object.
    if (t.json) std::printf(first_register ? "\n]\n" : "]}\n]\n");
    return E_VEXTREL_OK;
}

}  // namespace vcli
