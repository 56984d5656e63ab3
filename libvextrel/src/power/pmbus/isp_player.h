// The player of in-system-programming records: which device is reached how, and the three passes
// and the final reset over the devices of one module.
#ifndef VEXTREL_SRC_POWER_ISP_PLAYER_H
#define VEXTREL_SRC_POWER_ISP_PLAYER_H

#include <cstdint>
#include <vector>

#include "power/pmbus/isp_hex.h"
#include "power/pmbus/pmbus_target.h"

namespace isp {

struct Player {
    vextrel_motherboard* mb = nullptr;
    const uint8_t* partial = nullptr;
    uint8_t bridge = 0;
    std::vector<uint8_t> bridged;  // devices reached through the bridge
    std::vector<uint8_t> all;      // every PMBus device of the module
    // The current NVM block (an NVM_DATA payload) and what has been done with it.
    std::vector<uint8_t> nvm;
    bool nvm_written = true, nvm_verified = true;

    bool behind_bridge(uint8_t dev) const;
    bool known(uint8_t dev) const;  // in the device list or a global address
    pmbus::Target target(uint8_t dev) const;
};

// Pass 1 and 2: the number of errors found (each logged).
int check_slaves(const Player& p);
int check_records(const Player& p, const std::vector<Record>& records);
// Pass 3: the first failing record's status, E_VEXTREL_INTERNAL_ERROR when records counted
// errors, else E_VEXTREL_OK.
int32_t execute_records(Player& p, const std::vector<Record>& records);
// The final reset of every device and the wait until each is ready.
int32_t reset_devices(const Player& p);

// Transfers of the records. A failing write logs "Failed to write to PSU"; a write to a global
// address goes out directly and, when there is a bridge list, through the bridge too.
int32_t write(const Player& p, uint8_t dev, uint8_t command, const uint8_t* data, uint32_t count,
              int use_pec);
int32_t read(const Player& p, uint8_t dev, uint8_t command, uint8_t* data, uint32_t count,
             int use_pec);

// NVM records (NVM_DATA, PMBUS_WRITE_EE_DATA, PMBUS_READ_AND_VERIFY_EE_DATA); `errors` counts
// the replaced blocks that were never written or verified.
int32_t keep_nvm_block(Player& p, const Record& r, int& errors);
int32_t write_nvm_block(Player& p, const Record& r);
int32_t verify_nvm_block(Player& p, const Record& r);

inline constexpr const char* kCompareFailed =
    "Compare failed during update of PSU 0x%.2x (byte %i, cmd 0x%.2X, read 0x%.2x, expected "
    "0x%.2x)\n";

// Logs the first byte where `got` and `expected` differ under `mask` with `format`, a compare
// failure text; false then.
bool compare(const char* format, uint8_t dev, uint8_t command, const uint8_t* got,
             const uint8_t* expected, const uint8_t* mask, uint32_t count, bool quiet = false);

}  // namespace isp

#endif
