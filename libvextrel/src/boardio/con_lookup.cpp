/*
 * Looks connector names and codes up in the generated name lists, scanning each list to its
 * null-name terminator and taking the first row that matches. A name containing a dot is never
 * looked up: its code is computed from a listed three-letter site prefix and a kind suffix.
 * con_site_relative folds a code onto its site-0 counterpart. A failed look-up gives -1 or null,
 * and only the three ConNameList functions also log an error.
 */
#include <cstring>

#include "core/log_macros.h"
#include "vextrel/connectors.h"

namespace {

// As a mask this turns the flag test off, so rows with flags 0 also match; any other mask needs at
// least one bit in common with the row's flags.
constexpr uint32_t kAnyFlag = 0xFFFFFFFFu;

const vextrel_con_name* find_code(vextrel_con_list list, int32_t code, uint32_t mask) {
    for (const vextrel_con_name* r = vextrel_con_name_rows(list); r->name; ++r) {
        if (r->code == code && (mask == kAnyFlag || (r->flags & mask))) return r;
    }
    return nullptr;
}

const vextrel_con_name* find_name(vextrel_con_list list, const char* name, uint32_t mask) {
    if (!name) return nullptr;
    for (const vextrel_con_name* r = vextrel_con_name_rows(list); r->name; ++r) {
        if (std::strcmp(r->name, name) == 0 && (mask == kAnyFlag || (r->flags & mask))) return r;
    }
    return nullptr;
}

const char* name_or_report(vextrel_con_list list, const char* list_name, int32_t code) {
    const vextrel_con_name* row = find_code(list, code, kAnyFlag);
    if (row) return row->name;
    VEXTREL_ERROR("%s: No entry found: 0x%08x\n", list_name, static_cast<unsigned>(code));
    return nullptr;
}

// Bits 24-31 of a dotted name's kind letters; `*used` gets the number of letters read.
int32_t kind_letters(const char* s, int* used) {
    // Only an upper-case T or B followed by AB, or by a letter from A to H, is read. TAB gives
    // 0x5C, BAB gives 0x1C, TC gives 0x41 + 2 = 0x43 and BH gives 0x01 + 7 = 0x08.
    bool top = s[0] == 'T';
    if (!top && s[0] != 'B') return -1;
    if (s[1] == 'A' && s[2] == 'B') {
        *used = 3;
        return top ? 0x5C : 0x1C;
    }
    if (s[1] < 'A' || s[1] > 'H') return -1;
    *used = 2;
    return (top ? 0x41 : 0x01) + (s[1] - 'A');
}

int32_t dotted_code(const char* name) {
    const vextrel_con_name* base = nullptr;
    for (const vextrel_con_name* r = vextrel_con_name_rows(VEXTREL_CON_LIST_R1); r->name; ++r) {
        // Only the first three characters pick the base row, and the kind letters are read from
        // index 4, so a separator at index 3 is assumed without being checked.
        if (std::strncmp(r->name, name, 3) == 0) {
            base = r;
            break;
        }
    }
    size_t length = std::strlen(name);
    if (!base || length < 6) return -1;
    int letters = 0;
    int32_t kind = kind_letters(name + 4, &letters);
    size_t digit_at = 4 + static_cast<size_t>(letters);
    if (kind < 0 || digit_at >= length) return -1;
    char digit = name[digit_at];
    if (digit < '0' || digit > '8') return -1;
    // For TA1.TB3, the base TA1 has code 0, TB gives 0x42 and digit 3 gives 3 + 4 = 7, so the code
    // is 0x42070000.
    int32_t code = base->code + (kind << 24) + ((digit - '0' + 4) << 16);
    // A V anywhere in the name, with a character two places after the digit, adds the generation:
    // TA1.TA1V1 becomes 0x41000000 + 0x50000 + 0x100000 = 0x41150000.
    if (std::strchr(name, 'V') && digit_at + 2 < length) {
        char generation = name[digit_at + 2];
        if (generation == '1') code += 0x100000;
        if (generation == '2') code += 0x200000;
    }
    return code;
}

// Kinds whose stacked positions have a site-0 counterpart.
bool is_site_relative_kind(int32_t kind) {
    switch (kind) {
        case 0x0104:
        case 0x0204:
        case 0x1C04:
        case 0x4104:
        case 0x4105:
        case 0x4115:
        case 0x4116:
        case 0x4204:
        case 0x5C04:
            return true;
        default:
            return kind >= 0x4125 && kind <= 0x4825 && (kind & 0xFF) == 0x25;
    }
}

}  // namespace

extern "C" {

const char* ConNameList(int32_t code) {
    return name_or_report(VEXTREL_CON_LIST_R1, "ConNameList", code);
}

const char* ConNameListR3(int32_t code) {
    return name_or_report(VEXTREL_CON_LIST_R3, "ConNameListR3", code);
}

const char* ConNameListR3FPGA(int32_t code) {
    return name_or_report(VEXTREL_CON_LIST_R3_FPGA, "ConNameListR3FPGA", code);
}

const char* con_name_masked(int32_t code, uint32_t mask) {
    const vextrel_con_name* row = find_code(VEXTREL_CON_LIST_R1, code, mask);
    return row ? row->name : nullptr;
}

int32_t con_code_masked(const char* name, uint32_t mask) {
    const vextrel_con_name* row = find_name(VEXTREL_CON_LIST_R1, name, mask);
    return row ? row->code : -1;
}

int32_t con_code_from_name(const char* name) {
    if (!name) return -1;
    if (!std::strchr(name, '.')) return con_code_masked(name, kAnyFlag);
    return dotted_code(name);
}

int con_is_top(int32_t code) {
    const vextrel_con_name* row = find_code(VEXTREL_CON_LIST_R1, code, kAnyFlag);
    if (!row) return -1;
    return row->name[0] == 'T' ? 1 : 0;
}

int con_is_connector(int32_t code) {
    const vextrel_con_name* row = find_code(VEXTREL_CON_LIST_R1, code, kAnyFlag);
    if (!row) return -1;
    return (row->flags & VEXTREL_CON_FLAG_CONNECTOR) ? 1 : 0;
}

// Codes 0 to 31 lose their site bits 2 and 3, so 13 becomes 1. V1 codes 35 to 42 fold by parity
// onto 35 or 36. A stacked code keeps only its kind half, and only when the low half is a site
// offset of 0, 4, 8 or 12: 0x41040008 becomes 0x41040000. Everything else, such as 32 for MB,
// gives -1.
int32_t con_site_relative(int32_t code) {
    if (code >= 0 && code <= 31) return code & 0x13;
    if (code >= 35 && code <= 42) return (code & 1) ? 35 : 36;
    int32_t low = code & 0xFFFF;
    if ((low == 0 || low == 4 || low == 8 || low == 12) &&
        is_site_relative_kind((code >> 16) & 0xFFFF)) {
        return code & static_cast<int32_t>(0xFFFF0000u);
    }
    return -1;
}

int32_t module_con_code(const char* name) {
    const vextrel_con_name* row = find_name(VEXTREL_CON_LIST_MODULE, name, kAnyFlag);
    return row ? row->code : -1;
}

const char* module_con_name(int32_t code) {
    const vextrel_con_name* row = find_code(VEXTREL_CON_LIST_MODULE, code, kAnyFlag);
    return row ? row->name : nullptr;
}

}  // extern "C"
