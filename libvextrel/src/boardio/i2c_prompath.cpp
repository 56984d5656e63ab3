// Prompath (board position) -> hierarchical I2C address: the partial address built from the
// position, and the stored address of a PROM found by the last scan.
#include <cstdlib>
#include <cstring>

#include "core/log_macros.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

// Bit 21 of con marks a V2 connector. In con, bits 0-7 hold the connector code, bits 8-15 the X
// mark and bits 16 and up the kind code, so this bit appears as 0x20 in the kind code.
constexpr uint32_t kV2Bit = 0x200000;
// Prefix shared by the conversion error messages.
constexpr const char* kConvertFailed = "Failed to convert prompath into hierarchical i2c address: ";

// Maps the kind code (con >> 16) to the path byte that stands for it in a hierarchical address.
struct Kind {
    uint16_t code;
    uint8_t path_byte;
};
// Connector kinds reached through a stacked board, without and with the V2 bit.
constexpr Kind kKinds[] = {{0x4104, 14}, {0x5C04, 15}, {0x4204, 16}, {0x0104, 26}, {0x1C04, 27},
                           {0x0204, 28}, {0x4125, 32}, {0x4225, 33}, {0x4325, 34}, {0x4425, 35},
                           {0x4525, 36}, {0x4625, 37}, {0x4725, 38}, {0x4825, 39}};
// Each code equals one of the first six plain codes plus 0x20, the V2 bit, and maps to the same
// path byte.
constexpr Kind kV2Kinds[] = {{0x4124, 14}, {0x5C24, 15}, {0x4224, 16},
                             {0x0124, 26}, {0x1C24, 27}, {0x0224, 28}};

// Linear search; -1 when the code is in neither table, which sends first_element on to its later
// cases.
template <size_t N>
int path_byte_of(const Kind (&table)[N], uint32_t hi) {
    for (const Kind& k : table) {
        if (k.code == hi) return k.path_byte;
    }
    return -1;
}

// Connector index 0 of sites 0 to 3, whose code is 4 * site.
bool is_site_base(uint32_t lo) {
    return lo == 0 || lo == 4 || lo == 8 || lo == 12;
}

// Codes up to 31 carry the site in bits 2-3: code 22 (0x16) gives (22 & 15) >> 2 = 1. Codes 35 to
// 42 come in pairs per site: 35 and 36 are site 0, 41 and 42 site 3. Any other code gives -1 and
// is rejected.
int site_of(uint32_t lo) {
    if (lo <= 31) return static_cast<int>((lo & 15) >> 2);
    if (lo >= 35 && lo <= 42) return static_cast<int>((lo - 35) / 2);
    return -1;
}

// V2 paths end in an X mark directly before the device address.
void write_v2_mark(const vextrel_prompath* p, uint32_t x, uint8_t* out) {
    if (x == 2 || x == 3) {
        out[out[0]] = x == 2 ? 0x20 : 0x21;
    } else {
        VEXTREL_ERROR("Unknown prompath - mb: %d - con: 0x%08x - level: %d\n", p->mb, p->con,
                      p->level);
    }
}

// Both ends inclusive.
void fill_ones(uint8_t* out, int from, int to) {
    for (int i = from; i <= to; ++i) out[i] = 1;
}

// The element after the connector index; returns the next write position.
int first_element(const vextrel_prompath* p, uint8_t* out) {
    const int L = p->level;
    const uint32_t lo = p->con & 0xFF, x = (p->con >> 8) & 0xFF, hi = p->con >> 16;
    int byte;
    if (hi == 0 && is_site_base(lo)) {
        out[0] = static_cast<uint8_t>(L + 2);
        out[3] = 1;
        return 4;
    }
    if (hi == 0 && lo >= 35 && lo <= 42) {
        out[0] = static_cast<uint8_t>(L + 2);
        // Odd codes (35, 37, ...) take element 2 and even ones element 3, the reverse of
        // apply_path_element's 35 + 2 * site and 36 + 2 * site.
        out[3] = (lo % 2) ? 2 : 3;
        return 4;
    }
    if ((byte = path_byte_of(kKinds, hi)) >= 0) {
        out[0] = static_cast<uint8_t>(L + 2);
        out[3] = static_cast<uint8_t>(byte);
        return 4;
    }
    if ((byte = path_byte_of(kV2Kinds, hi)) >= 0) {
        out[0] = static_cast<uint8_t>(L + 2);
        // Fills the path with 1 bytes, then overwrites out[3] with the kind byte; the mark lands
        // on the last byte.
        fill_ones(out, 3, L + 2);
        out[3] = static_cast<uint8_t>(byte);
        write_v2_mark(p, x, out);
        return 4;
    }
    // A V2 connector with no kind code: one byte longer at a site base, and position 0 since
    // nothing follows.
    if (hi == (kV2Bit >> 16)) {
        out[0] = static_cast<uint8_t>(is_site_base(lo) ? L + 2 : L + 1);
        fill_ones(out, 3, out[0]);
        write_v2_mark(p, x, out);
        return is_site_base(lo) ? 4 : 0;
    }
    out[0] = static_cast<uint8_t>(L + 1);
    return 3;
}

bool same_position(const vextrel_prompath& a, int32_t mb, uint32_t con, int32_t level) {
    return a.mb == mb && a.con == con && a.level == level;
}

// Stacking levels as 1 bytes, then 0 bytes up to the length the scan found for that PROM.
bool write_levels(const vextrel_handle* system, const vextrel_prompath* p, int pos, uint8_t* out) {
    for (int j = 1; j < p->level; ++j) out[pos++] = 1;
    for (int32_t i = 0; i < system->board_count; ++i) {
        const uint8_t* stored = reinterpret_cast<const uint8_t*>(system->board_idprom[i]);
        if (!same_position(system->boards[i], p->mb, p->con, p->level)) continue;
        if (stored[0] == out[0] + 1) continue;
        // Room for the device byte the request appends.
        if (pos >= VEXTREL_HIER_I2C_ADDR_SIZE - 1) return false;
        out[pos++] = 0;
        ++out[0];
    }
    return true;
}

// X marks sit where the breakout board (the same connector without the mark) hands on.
int32_t write_x_mark(const vextrel_handle* system, const vextrel_prompath* p, int start,
                     uint8_t* out) {
    const uint32_t x = (p->con >> 8) & 0xFF;
    const uint32_t base = p->con & ~0xFF00u;
    int j = 1;
    for (; j <= p->level; ++j) {
        bool found = false;
        for (int32_t i = 0; i < system->board_count && !found; ++i) {
            found = same_position(system->boards[i], p->mb, base, j);
        }
        if (found) break;
    }
    if (j > p->level) {
        VEXTREL_CRITICAL("no breakout board found????\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    if (x == 2 || x == 3) {
        out[start + j - 1] = static_cast<uint8_t>(x);
    } else if (x != 1) {
        VEXTREL_CRITICAL("????\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

// Builds the address without the device byte: mb must be 0 to 7 and level 1 to 6, the buffer is
// zeroed, and first_element runs before the connector check, so a rejected connector can leave out
// partly written. V2 paths are complete after first_element; others get their levels, padding and
// X mark from the scan's board list.
int32_t vextrel_i2c_prompath2partial_hier_i2c_addr(vextrel_handle* system,
                                                   const vextrel_prompath* p, uint8_t* out) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    if (!p || !out) return E_VEXTREL_WRONG_PARAMETER;
    if (p->mb < 0 || p->mb > 7) {
        VEXTREL_ERROR("%sthe mb value of %d is invalid\n", kConvertFailed, p->mb);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (p->level < 1 || p->level > 6) {
        VEXTREL_ERROR("%sthe level value of %d is invalid\n", kConvertFailed, p->level);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    std::memset(out, 0, VEXTREL_HIER_I2C_ADDR_SIZE);
    const int pos = first_element(p, out);
    const uint32_t lo = p->con & 0xFF;
    const int site = site_of(lo);
    if (site < 0) {
        VEXTREL_ERROR("%sthe connector value of 0x%08x is invalid\n", kConvertFailed, p->con);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    out[1] = static_cast<uint8_t>(site);
    // Index is the low two bits plus 4 when bit 4 is set: code 0x16 gives 2 + 4 = 6, and
    // site_code(1, 6) = 4 + 2 + 16 = 0x16 maps back. Codes 35 to 42 always have index 0.
    out[2] = static_cast<uint8_t>(lo <= 31 ? (lo & 3) + 4 * ((lo >> 4) & 1) : 0);
    if (p->con & kV2Bit) return E_VEXTREL_OK;
    if (!write_levels(system, p, pos, out)) {
        VEXTREL_ERROR("%sthe board list pads the path beyond %d bytes\n", kConvertFailed,
                      VEXTREL_HIER_I2C_ADDR_SIZE);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    // Only a nonzero X byte needs a mark; without it the levels from write_levels are final.
    if ((p->con >> 8) & 0xFF) return write_x_mark(system, p, pos, out);
    return E_VEXTREL_OK;
}

// Looks up the stored address of a scanned board at this position. The first board with the same
// mb and level matches if its con equals p->con, or with X mark 1 the bare connector code. A
// stored con that is that value plus the V2 bit also matches and is written back into p->con. On
// success *hier is a malloc'd copy of stored[0] + 1 bytes, which the caller must free.
int32_t get_hierarchical_address_from_prompath(vextrel_handle* system, vextrel_prompath* p,
                                               int32_t* mb_index, uint8_t** hier) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    if (!p || !mb_index || !hier) return E_VEXTREL_WRONG_PARAMETER;
    const uint32_t x = (p->con >> 8) & 0xFF;
    if (p->mb < 0 || p->mb > 7 || x > 3 || p->level < 0 || p->level > 5) {
        VEXTREL_ERROR(
            "Could not convert the prompath <%s> into a I2C address: The prompath consists of "
            "invalid values\n",
            vextrel_prompath_to_text(system, p));
        return E_VEXTREL_UNKNOWN_PROM_PATH;
    }
    *mb_index = p->mb;
    VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM_DETAIL, "finding IDPROM, examining %d I2C devices\n",
                  system->board_count);
    const uint32_t reduced = x == 1 ? (p->con & 0xFF) : p->con;
    for (int32_t i = 0; i < system->board_count; ++i) {
        const vextrel_prompath& e = system->boards[i];
        if (e.mb != p->mb || e.level != p->level) continue;
        bool match = e.con == p->con || e.con == reduced;
        if (!match && e.con == (reduced | kV2Bit)) {
            p->con = e.con;
            match = true;
        }
        // A board stored without X mark 1 matches a request for it with mark 1, but only when the
        // request has neither the V2 bit nor the 0x200 mark bit.
        if (!match && !(p->con & (kV2Bit | 0x200)) && p->con == (e.con | 0x100)) match = true;
        if (!match) continue;
        const uint8_t* stored = reinterpret_cast<const uint8_t*>(system->board_idprom[i]);
        *hier = static_cast<uint8_t*>(std::malloc(stored[0] + 1u));
        if (!*hier) {
            VEXTREL_ERROR("Out of memory\n");
            return E_VEXTREL_OUT_OF_MEMORY;
        }
        std::memcpy(*hier, stored, stored[0] + 1u);
        return E_VEXTREL_OK;
    }
    // No scanned board matched; *hier is left as it was.
    VEXTREL_ERROR("No device exists with the prompath=<%s>\n", vextrel_prompath_to_text(system, p));
    return E_VEXTREL_I2C_PATH_NOT_EXISTING;
}

// The text is built in system->scratch; a motherboard index outside the chain gets a fixed text
// before system->mb is indexed.
const char* vextrel_prompath_to_text(vextrel_handle* system, const vextrel_prompath* p) {
    // A position off the chain has no connector name to look up.
    if (p->mb < 0 || p->mb >= VEXTREL_MAX_MOTHERBOARDS) return "??? ";
    return vextrel_con_position_text(&system->scratch, system->mb[p->mb].type, p->mb,
                                     static_cast<int32_t>(p->con), p->level);
}

// Formats into the same scratch space as vextrel_prompath_to_text.
const char* vextrel_i2c_addr_to_text(vextrel_handle* system, const uint8_t* hier) {
    return vextrel_addr_text(&system->scratch, hier);
}

}  // extern "C"
