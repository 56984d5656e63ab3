// Reading the controller's device list.
#include "boardio/scan_topology.h"

#include "core/log_macros.h"

namespace scan {

// entries receives offsets into payload rather than copies of the bytes. It is cleared first, and
// after a failure it still holds the entries accepted before the bad one.
bool parse_topology(const uint8_t* payload, uint32_t size, std::vector<uint32_t>& entries) {
    entries.clear();
    if (size < 2) {
        VEXTREL_ERROR("topology answer of %u bytes holds no device count\n", size);
        return false;
    }
    // The count is little-endian: the bytes 0x03 0x00 announce 3 devices.
    const uint32_t count = payload[0] | (payload[1] << 8);
    uint32_t pos = 2;
    for (uint32_t i = 0; i < count; ++i) {
        // A device address needs at least the site byte and the device byte.
        if (pos >= size || payload[pos] < 2 || payload[pos] >= size - pos) {
            VEXTREL_ERROR("topology answer announces %u devices but entry %u is missing or cut\n",
                          count, i);
            return false;
        }
        entries.push_back(pos);
        // Step over the length byte and its n address bytes: an entry 02 03 50 at offset 2 moves
        // pos to 5.
        pos += payload[pos] + 1u;
    }
    return true;
}

bool is_prom(const uint8_t* e) {
    const uint8_t n = e[0];
    // e[n] is the last address byte of the entry.
    if (e[n] == 0x50) return true;
    return n == 2 && e[1] == 4 && (e[2] == 0x51 || e[2] == 0x52);
}

bool is_v2_marker(const uint8_t* e) {
    const uint8_t n = e[0];
    return e[n] == 0x20 && e[n - 1] >= 32 && e[n - 1] <= 127;
}

}  // namespace scan
