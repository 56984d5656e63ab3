// Site name and module I2C position of a board of the board list.
#include "core/log_macros.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/sites.h"

namespace {

// Returns nullptr when the handle, its board list or the index is unusable, so both public
// functions get their range checks here.
const vextrel_prompath* board(const vextrel_handle* system, int32_t index) {
    if (!system || !system->boards || index < 0 || index >= system->board_count) return nullptr;
    return &system->boards[index];
}

bool is_site_base(uint32_t con) {
    return con == 0 || con == 4 || con == 8 || con == 12;
}

}  // namespace

extern "C" {

const char* site_name(const vextrel_handle* system, int32_t index) {
    const vextrel_prompath* p = board(system, index);
    // A board whose motherboard index lies outside the motherboard table also gives nullptr.
    // Otherwise the name comes from that motherboard's hardware revision and the board's connector
    // value.
    if (!p || p->mb < 0 || p->mb >= system->mb_count) return nullptr;
    return vextrel_site_name_for_rev(system->mb[p->mb].hw_rev, static_cast<int32_t>(p->con));
}

int32_t site_i2c_prefix(const vextrel_handle* system, int32_t index, uint8_t prefix[4]) {
    const vextrel_prompath* p = board(system, index);
    if (!p || !prefix) return E_VEXTREL_WRONG_PARAMETER;
    if (!is_site_base(p->con)) {
        VEXTREL_CRITICAL("Invalid prompath???\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    prefix[0] = 3;
    // Connector values 0, 4, 8 and 12 become sites 0..3 in the second byte: con 8 gives the prefix
    // 3, 2, 0, 0.
    prefix[1] = static_cast<uint8_t>(p->con / 4);
    prefix[2] = 0;
    prefix[3] = 0;
    return E_VEXTREL_OK;
}
}
