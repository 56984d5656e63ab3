// Hierarchical I2C address of a PROM -> prompath (board position).
#include <cstdlib>
#include <string>

#include "core/log_macros.h"
#include "vextrel/connectors.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

bool is_v2_kind_byte(uint8_t b) {
    return b == 14 || b == 15 || b == 16 || b == 26 || b == 27 || b == 28;
}

uint32_t site_code(uint8_t site, uint8_t k) {
    return 4u * site + (k & 3u) + (k & 4u) * 4u;
}

// Paths of V2 connectors: the byte before the device address is an X mark of 32 or more.
int32_t v2_prompath(const uint8_t* h, int n, vextrel_prompath* out) {
    out->level = (is_v2_kind_byte(h[n - 3]) || h[2] == 0) ? n - 3 : n - 2;
    if (h[n - 1] == 0x20) {
        out->con = 0x200200;
    } else if (h[n - 1] == 0x21) {
        out->con = 0x200300;
    } else {
        VEXTREL_ERROR("No other entries are allowed for V2! - 0x%02x\n", h[n - 1]);
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    const uint8_t site = h[1];
    if (site > 3) {
        VEXTREL_ERROR("No other entries are allowed for SITE! - 0x%02x\n", site);
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    if (h[3] == 2) {
        out->con |= 35u + 2u * site;
    } else if (h[3] == 3) {
        out->con |= 36u + 2u * site;
    } else if (is_v2_kind_byte(h[3])) {
        out->con |= 4u * site + (static_cast<uint32_t>(kind_code_from_byte(h[3])) << 16);
    } else if (h[2] > 7) {
        VEXTREL_ERROR("No other entries are allowed for CON! - 0x%02x\n", h[2]);
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    } else {
        // Connector index 0 keeps its site too, or boards on two sites would share a position.
        out->con |= site_code(site, h[2]);
    }
    return E_VEXTREL_OK;
}

bool is_kind_byte(uint8_t b) {
    return (b >= 14 && b <= 17) || (b >= 26 && b <= 29) || (b >= 32 && b <= 39);
}

// One path element of a non-V2 address; false when the element is not valid there.
bool apply_path_element(const uint8_t* h, int i, vextrel_prompath* out) {
    const uint8_t b = h[i];
    const uint8_t site = h[1];
    if (b == 1) return true;
    if (b == 2 || b == 3) {
        if (h[2] == 0 && out->level == 0) {
            out->con = (b == 2 ? 35u : 36u) + 2u * site;
        } else {
            out->con |= b == 2 ? 0x200u : 0x300u;
        }
        return true;
    }
    if (is_kind_byte(b) || b == 18 || b == 19) {
        if (site > 3) {
            VEXTREL_CRITICAL("Invalid FPGA site!\n");
            return false;
        }
        if (b == 18 || b == 19) {
            out->con = 4u * site | (b == 18 ? 35u : 36u);
        } else {
            out->con = 4u * site | (static_cast<uint32_t>(kind_code_from_byte(b)) << 16);
        }
        return true;
    }
    return false;
}

// Board PROMs below a site: site connector, then the stacking path.
bool site_prompath(const uint8_t* h, int n, vextrel_prompath* out) {
    if (h[1] > 3 || h[2] > 7) return false;
    out->con = site_code(h[1], h[2]);
    out->level = h[2] != 0 ? 1 : 0;
    for (int i = 3; i < n; ++i) {
        if (h[i] == 0) return i + 1 == n;
        if (!apply_path_element(h, i, out)) return false;
        ++out->level;
    }
    return true;
}

bool plain_prompath(const uint8_t* h, int n, vextrel_prompath* out) {
    out->level = 0;
    if (n == 2 && h[1] == 4 && h[2] >= 0x50 && h[2] <= 0x52) {
        out->con = 32u + (h[2] - 0x50u);
        return true;
    }
    if (n != 2 && n >= 2 && (h[n] == 0x50 || h[n] == 0x51)) return site_prompath(h, n, out);
    return false;
}

int32_t report_invalid(const uint8_t* h) {
    try {
        std::string text;
        static const char kHex[] = "0123456789abcdef";
        for (int i = 0; i <= h[0]; ++i) {
            if (i) text += ' ';
            text += kHex[h[i] >> 4];
            text += kHex[h[i] & 15];
        }
        VEXTREL_CRITICAL("Invalid i2c-address: <%s>\n", text.c_str());
        return E_VEXTREL_I2C_ADDRESS_UNKNOWN;
    } catch (const std::bad_alloc&) {
        VEXTREL_ERROR("Out of memory.\n");
        return E_VEXTREL_OUT_OF_MEMORY;
    }
}

}  // namespace

extern "C" int32_t get_prom_path_from_hierarchical_address(int32_t mb_index, const uint8_t* hier,
                                                           vextrel_prompath* out) {
    if (!hier || !out) return E_VEXTREL_WRONG_PARAMETER;
    const int n = hier[0];
    out->mb = mb_index;
    out->con = 0;
    out->level = 0;
    // Shorter addresses name no board at all; the V2 test reads three bytes before the device.
    if (n >= 4 && hier[n - 1] >= 32 && (n > 4 || hier[n - 2] != 0)) {
        return v2_prompath(hier, n, out);
    }
    if (n >= 2 && plain_prompath(hier, n, out)) return E_VEXTREL_OK;
    return report_invalid(hier);
}
