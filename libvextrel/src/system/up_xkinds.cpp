// What a PROM says a board is, and the connector codes of stacked boards.
#include <cctype>
#include <cstring>
#include <string>

#include "system/up_xboards.h"
#include "vextrel/connectors.h"
#include "vextrel/i2c.h"

namespace up {
namespace {

// Low-byte codes 0..31 map to a site through bits 2..3, and codes 35..42 are V1 codes taken two
// per site; site_of_code below relies on both ranges.
constexpr uint32_t kLastSiteConnector = 31;
constexpr uint32_t kFirstV1 = 35, kLastV1 = 42;
constexpr uint32_t kV2Bit = 0x20;  // bit 21 of a code, in its upper 16 bits

// The maker's loop-back extension boards.
constexpr const char* kLoopbackBoards[] = {"EB-LOOPBACK-A1", "EB-LOOPBACK-A1A2", "EB-LOOPBACK-B1",
                                           "EB-LOOPBACK-A1B2", "EB-LOOPBACK-V1"};

}  // namespace

bool is_module_type(uint8_t type) {
    return type == IDPROM_BOARD_FM_V1 || type == IDPROM_BOARD_FM_V2 || type == IDPROM_BOARD_FM_V3 ||
           type == IDPROM_BOARD_FM_V4;
}

bool is_extension_board(uint8_t type) {
    return type == IDPROM_BOARD_EB_V1 || type == IDPROM_BOARD_EB_V2 || type == IDPROM_BOARD_EB_V3;
}

bool is_cable(uint8_t type) {
    return type == IDPROM_BOARD_CABLE || type == IDPROM_BOARD_VERT ||
           type == IDPROM_BOARD_CABLE_V2 || type == IDPROM_BOARD_CABLE_V3;
}

// Exact, case-sensitive match of the vendor text against kMaker, so both must be NUL-terminated.
bool is_maker(const idprom& prom) {
    return std::strcmp(prom.vendor, kMaker) == 0;
}

bool is_split_cable(const idprom& prom) {
    return is_maker(prom) && is_cable(prom.board_type) && std::strcmp(prom.name, kSplitCable) == 0;
}

// Only EB_V1 PROMs of the maker count, and only when the name equals one of the listed loop-back
// names exactly.
bool is_loopback_board(const idprom& prom) {
    if (prom.board_type != IDPROM_BOARD_EB_V1 || !is_maker(prom)) return false;
    for (const char* name : kLoopbackBoards)
        if (std::strcmp(prom.name, name) == 0) return true;
    return false;
}

// Only the low byte decides: 13 gives (13>>2)&3 = 3, 20 gives 5&3 = 1, V1 code 38 gives (38-35)/2
// = 1, and 32..34 and 43..255 give -1.
int32_t site_of_code(uint32_t con) {
    const uint32_t lo = con & 0xFF;
    if (lo <= kLastSiteConnector) return static_cast<int32_t>((lo >> 2) & 3);
    if (lo >= kFirstV1 && lo <= kLastV1) return static_cast<int32_t>((lo - kFirstV1) / 2);
    return -1;
}

// Moves the low byte by 2 per site for V1 codes and by 4 otherwise, keeping the upper 24 bits;
// code 5 (site 1) moved by 2 becomes 13 (site 3), while a move by 3 gives ~0u because site 4 is
// past 3.
uint32_t shift_sites(uint32_t con, int32_t sites) {
    const uint32_t lo = con & 0xFF;
    const int32_t step = lo >= kFirstV1 && lo <= kLastV1 ? 2 : 4;
    const int32_t moved = static_cast<int32_t>(lo) + step * sites;
    if (moved < 0 || site_of_code(con) + sites < 0 || site_of_code(con) + sites > 3) return ~0u;
    return (con & ~0xFFu) | static_cast<uint32_t>(moved);
}

// Without upper bits the low byte decides between V1 and 0, the upper bit 0x20 means V2, and any
// other upper value takes the generation of its kind, where 255 from either lookup means 0.
int32_t connector_generation(uint32_t con) {
    const uint32_t hi = con >> 16, lo = con & 0xFF;
    if (hi == 0) return lo >= kFirstV1 && lo <= kLastV1 ? 1 : 0;
    if (hi & kV2Bit) return 2;
    const int32_t byte = kind_byte_from_code(static_cast<int32_t>(hi));
    const int32_t generation = byte == 255 ? 0 : kind_generation(byte) & 0xFF;
    return generation == 255 ? 0 : generation;
}

int32_t size_connector_code(const char* name) {
    std::string upper = "T";
    for (const char* c = name; *c; ++c)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return con_code_from_name(upper.c_str());
}

// Matching ignores case of the given name; when several module rows share it, the smallest code
// compared unsigned wins, and -1 means no row matched.
int32_t module_connector_code(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int32_t best = -1;
    for (const vextrel_con_name* r = vextrel_con_name_rows(VEXTREL_CON_LIST_MODULE); r->name; ++r)
        if (lower == r->name &&
            (best < 0 || static_cast<uint32_t>(r->code) < static_cast<uint32_t>(best)))
            best = r->code;
    return best;
}

const char* slot_text(vextrel_handle* system, const Slot& slot) {
    vextrel_prompath p{slot.mb, slot.con, slot.level};
    return vextrel_prompath_to_text(system, &p);
}

}  // namespace up
