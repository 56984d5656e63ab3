// Boards behind V2 connectors are reached through a GPIO expander on the board below, shared by
// a pair of connectors (even and odd path byte): output bit 0 of the connector's byte must be
// cleared before the board is powered.
#include <cstdio>
#include <string>

#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace up {
namespace {

constexpr uint8_t kExpander = 0x20;
constexpr uint8_t kLastPlainPathByte = 31;
constexpr uint32_t kEnableBit = 0;

std::string path_text(const uint8_t* partial) {
    std::string text;
    char part[8];
    for (int i = 0; i <= partial[0]; ++i) {
        std::snprintf(part, sizeof part, "%02x ", partial[i]);
        text += part;
    }
    return text;
}

}  // namespace

int32_t prepare_gpio_expanders(vextrel_handle* system, Description& d) {
    for (int32_t i = 0; i < system->board_count; ++i) {
        if (is_split_cable(d.proms[static_cast<size_t>(i)])) continue;
        const auto* address = reinterpret_cast<const uint8_t*>(system->board_idprom[i]);
        const uint8_t n = address[0];
        bool behind_v2 = false;
        for (int k = 1; k < n; ++k) behind_v2 |= address[k] > kLastPlainPathByte;
        if (!behind_v2 || n < 3) continue;
        // The path without the PROM's address; its last element made even names the pair.
        uint8_t partial[256];
        partial[0] = static_cast<uint8_t>(n - 1);
        for (int k = 1; k < n; ++k) partial[k] = address[k];
        const uint32_t byte = partial[n - 1] & 1u;
        partial[n - 1] = static_cast<uint8_t>(partial[n - 1] & ~1u);
        int32_t s = pca9535_set_output_bit(&system->mb[system->boards[i].mb], partial, kExpander,
                                           byte, kEnableBit, 0);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Could not configure GPIO expander at 0x%s: %s\n",
                          path_text(partial).c_str(), vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace up
