// The names by which configuration files give the controller FPGA's synchronisation event codes.
// The configuration analysis and the bring-up's event list both read this one table, so a name
// can never mean one code to the check and another on the wire.
#ifndef VEXTREL_SRC_MOTHERBOARD_SYNC_EVENT_NAMES_H
#define VEXTREL_SRC_MOTHERBOARD_SYNC_EVENT_NAMES_H

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "vextrel/ctrlfpga.h"

namespace ctrlfpga {

struct SyncEventName {
    const char* name;
    uint8_t code;
};

inline constexpr SyncEventName kSyncEventNames[] = {
    {"RESET_0", VEXTREL_SYNC_RESET_0},     {"RESET_1", VEXTREL_SYNC_RESET_1},
    {"STROBE1_0", VEXTREL_SYNC_STROBE1_0}, {"STROBE1_1", VEXTREL_SYNC_STROBE1_1},
    {"STROBE2_0", VEXTREL_SYNC_STROBE2_0}, {"STROBE2_1", VEXTREL_SYNC_STROBE2_1}};

// The names alone in table order, closed by a null entry, for checks that list the choices.
inline constexpr auto kSyncEventNameList = [] {
    std::array<const char*, std::size(kSyncEventNames) + 1> names{};
    for (size_t i = 0; i < std::size(kSyncEventNames); ++i) names[i] = kSyncEventNames[i].name;
    return names;
}();

// The code of event `name`, or -1 for a text that names no event.
inline int32_t sync_event_code(const char* name) {
    for (const SyncEventName& e : kSyncEventNames)
        if (name && std::strcmp(name, e.name) == 0) return e.code;
    return -1;
}

}  // namespace ctrlfpga

#endif
