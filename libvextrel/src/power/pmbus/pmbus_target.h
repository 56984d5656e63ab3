// One PMBus device as the transfers address it, and the transaction helpers the paged forms and
// the in-system programming share.
#ifndef VEXTREL_SRC_POWER_PMBUS_TARGET_H
#define VEXTREL_SRC_POWER_PMBUS_TARGET_H

#include <cstdint>

#include "vextrel/handle.h"

namespace pmbus {

struct Target {
    vextrel_motherboard* mb;
    const uint8_t* partial;
    uint8_t bridge;
    int use_bridge;
    uint8_t dev;
};

// A read transaction: writes `out` (`out_count` bytes; without the bridge only the command byte)
// and reads `count` data bytes, one more with `use_pec`, whose CRC over the whole transaction
// must be 0. Data bytes reach `data` only once the PEC has been checked.
int32_t read_transaction(const Target& t, const uint8_t* out, uint32_t out_count, uint8_t* data,
                         uint32_t count, int use_pec);

// A page outside 0..255 logs the page error; PMBUS_NO_PAGE passes where `none_allowed`.
bool page_valid(int32_t page, bool none_allowed);

}  // namespace pmbus

#endif
