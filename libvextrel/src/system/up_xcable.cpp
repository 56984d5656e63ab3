// The maker's two-part cable: each half has a PROM of its own. The halves of one cable share the
// first 7 characters of their serial numbers, and the text after the first '_' of each serial
// number names the connector the other half sits on.
#include <cctype>
#include <cstring>
#include <string>

#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "vextrel/connectors.h"
#include "vextrel/errors.h"

namespace up {
namespace {

constexpr size_t kCableIdLength = 7;
constexpr const char* kPositionCodes[] = {"TA1V2", "TB1V2", "TD1V2", "TF1V2", "TH1V2", "X2", "X3"};
constexpr uint32_t kV2Bit = 0x20;
constexpr int32_t kNoKind = 255;

// The position code the half names after its '_', or "" when it names none.
std::string named_position(const char* serial) {
    const char* underscore = std::strchr(serial, '_');
    if (!underscore) return "";
    for (const char* code : kPositionCodes)
        if (std::strcmp(underscore + 1, code) == 0) return code;
    return "";
}

// The position code of the connector a half sits on.
std::string position_code(uint32_t con) {
    const uint32_t x = (con >> 8) & 0xFF;
    if (x == 2 || x == 3) return "X" + std::to_string(x);
    // V2 paths mark plain kinds with bit 21; the V2 kinds carry that bit in their own code.
    const int32_t hi = static_cast<int32_t>(con >> 16);
    int32_t byte = kind_byte_from_code(hi);
    if (byte == kNoKind) byte = kind_byte_from_code(hi & ~static_cast<int32_t>(kV2Bit));
    const char* kind = kind_name_from_byte(byte);
    std::string code;
    for (const char* c = kind ? kind : ""; *c; ++c)
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return code;
}

bool same_cable(const char* a, const char* b) {
    return std::strlen(a) >= kCableIdLength && std::strncmp(a, b, kCableIdLength) == 0;
}

}  // namespace

int32_t pair_split_cables(vextrel_handle* system, Description& d) {
    std::vector<bool> paired(d.proms.size(), false);
    for (int32_t i = 0; i < system->board_count; ++i) {
        const idprom& half = d.proms[static_cast<size_t>(i)];
        if (!is_split_cable(half) || paired[static_cast<size_t>(i)]) continue;
        const std::string wanted = named_position(half.serial_no);
        if (wanted.empty()) {
            VEXTREL_ERROR("Could not determine on which board %s - %s is located!\n", half.name,
                          half.serial_no);
            return E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG;
        }
        const std::string own = position_code(system->boards[i].con);
        int32_t partner = -1;
        for (int32_t j = 0; j < system->board_count && partner < 0; ++j) {
            const idprom& other = d.proms[static_cast<size_t>(j)];
            if (j != i && !paired[static_cast<size_t>(j)] && is_split_cable(other) &&
                same_cable(half.serial_no, other.serial_no) &&
                position_code(system->boards[j].con) == wanted &&
                named_position(other.serial_no) == own)
                partner = j;
        }
        if (partner < 0) {
            VEXTREL_ERROR("Could not determine the right counterpart for %s - %s is located!\n",
                          half.name, half.serial_no);
            return E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG;
        }
        paired[static_cast<size_t>(i)] = paired[static_cast<size_t>(partner)] = true;
        XBoard x;
        for (int32_t end : {i, partner}) {
            const vextrel_prompath& at = system->boards[end];
            x.proms.push_back(end);
            x.bottoms.push_back({at.mb, at.con, at.level});
            x.bottom_types.push_back(
                d.proms[static_cast<size_t>(end)].board_data.cable_v2.connector_type);
        }
        d.xb.push_back(std::move(x));
    }
    return E_VEXTREL_OK;
}

}  // namespace up
