// How the player reaches the devices of a module: directly or through the module's bridge.
#include <algorithm>

#include "core/log_macros.h"
#include "power/pmbus/isp_player.h"
#include "vextrel/errors.h"
#include "vextrel/pmbus.h"

namespace isp {

namespace {
// known() accepts both PMBus global addresses even though they are not in the all list.
bool is_global(uint8_t dev) {
    return dev == PMBUS_GLOBAL_ADDRESS_A || dev == PMBUS_GLOBAL_ADDRESS_B;
}
}  // namespace

bool Player::behind_bridge(uint8_t dev) const {
    return std::find(bridged.begin(), bridged.end(), dev) != bridged.end();
}

bool Player::known(uint8_t dev) const {
    return is_global(dev) || std::find(all.begin(), all.end(), dev) != all.end();
}

pmbus::Target Player::target(uint8_t dev) const {
    // use_bridge is 1 only for addresses listed in bridged; every other address, global ones
    // included unless listed, goes out directly.
    return {mb, partial, bridge, behind_bridge(dev) ? 1 : 0, dev};
}

int32_t write(const Player& p, uint8_t dev, uint8_t command, const uint8_t* data, uint32_t count,
              int use_pec) {
    const pmbus::Target t = p.target(dev);
    int32_t rc =
        pmbus_write(t.mb, t.partial, t.bridge, t.use_bridge, dev, command, data, count, use_pec);
    // Devices on both sides of the bridge answer a global address.
    if (rc == E_VEXTREL_OK && is_global(dev) && !p.bridged.empty() && !t.use_bridge)
        rc = pmbus_write(t.mb, t.partial, t.bridge, 1, dev, command, data, count, use_pec);
    if (rc != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to write to PSU 0x%.2X: %s\n", dev, vextrel_error_name(rc));
    return rc;
}

int32_t read(const Player& p, uint8_t dev, uint8_t command, uint8_t* data, uint32_t count,
             int use_pec) {
    const pmbus::Target t = p.target(dev);
    int32_t rc =
        pmbus_read(t.mb, t.partial, t.bridge, t.use_bridge, dev, command, data, count, use_pec);
    if (rc != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to read from PSU 0x%.2X: %s\n", dev, vextrel_error_name(rc));
    return rc;
}

bool compare(const char* format, uint8_t dev, uint8_t command, const uint8_t* got,
             const uint8_t* expected, const uint8_t* mask, uint32_t count, bool quiet) {
    // Stops at the first byte that differs. A null mask compares all bits; with mask 0xF0, got
    // 0x3C matches expected 0x34 because both give 0x30.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t m = mask ? mask[i] : 0xFF;
        if ((got[i] & m) == (expected[i] & m)) continue;
        // quiet only silences the log; the mismatch still returns false.
        if (!quiet) VEXTREL_ERROR(format, dev, static_cast<int>(i), command, got[i], expected[i]);
        return false;
    }
    return true;
}

}  // namespace isp
