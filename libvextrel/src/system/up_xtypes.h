// How the bring-up sees stacked boards while one run lasts: every extension board and cable with
// the connectors it sits on, and every connector that takes part in the I/O-voltage decision.
#ifndef VEXTREL_SRC_SYSTEM_UP_XTYPES_H
#define VEXTREL_SRC_SYSTEM_UP_XTYPES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace up {

// A place where a board's connector sits: connector code on motherboard `mb` at a level.
struct Slot {
    int32_t mb = 0;
    uint32_t con = 0;
    int32_t level = 0;
    bool operator==(const Slot&) const = default;
};

// An extension board, or a cable with the PROMs of all ends found.
struct XBoard {
    std::vector<int32_t> proms;  // board-list index of the PROM of each bottom connector
    std::vector<Slot> bottoms;   // its bottom connectors (size order; cable ends in end order)
    std::vector<uint8_t> bottom_types;  // connector generation of each bottom connector
    std::vector<uint32_t> tops;         // codes of its top connectors on the motherboard
    std::vector<uint8_t> top_types;
    std::vector<int32_t> below;  // per bottom connector: board below, or -1 for the module
    int32_t site_shift = 0;      // sites between the board's own frame and the motherboard's
    int32_t provides_pvio = 0;
    std::vector<int32_t> fixed;  // per bottom connector, from the configuration (Connector::fixed)
    std::string config;          // its entry of "system_configuration.x_board_list", once linked
    bool direct() const { return !bottoms.empty() && bottoms[0].level == 1; }
};

// One connector of the I/O-voltage decision: a module connector (xboard -1) or a bottom
// connector of a stacked board.
struct Connector {
    int32_t board = -1;   // board-list index of the PROM that describes it
    int32_t module = -1;  // index of its module (module connectors)
    int32_t xboard = -1;  // index of its board in Description::xb (stacked boards)
    Slot at;
    int32_t below = -1;  // the connector it is plugged onto
    std::vector<int32_t> above;
    int32_t fixed = -1;     // from the configuration: -1 nothing, 0 "AUTO", else millivolts
    int32_t millivolt = 0;  // 0 while not determined
};

}  // namespace up

#endif
