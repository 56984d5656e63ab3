// A decoded health reading as the library keeps it, and the decoders that fill it from the two
// status records. The C views of vextrel/health.h point into it.
#ifndef VEXTREL_SRC_HEALTH_READING_H
#define VEXTREL_SRC_HEALTH_READING_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "vextrel/fm_status.h"
#include "vextrel/handle.h"
#include "vextrel/health.h"
#include "vextrel/status.h"

namespace health {

// What a set flag means.
enum class Trouble { none, power_fail, over_temperature };

struct Quantity {
    std::string name;
    vextrel_health_kind kind;
    double value;
    std::optional<double> min, max;
};

struct Flag {
    std::string name;
    bool set;
    Trouble trouble;
};

struct Board {
    int32_t motherboard = 0;
    int32_t connector = -1;
    std::string type, site, family, firmware;
    bool powered = false;
    std::vector<Quantity> quantities;
    std::vector<Flag> flags;
    int64_t revision[6] = {-1, -1, -1, -1, -1, -1};
};

// The record of motherboard `mb` decoded.
Board decode_motherboard(const vextrel_motherboard& mb, const vextrel_mb_status& status);

// The record of the module on connector `con` of motherboard `mb` decoded; the motherboard's
// hardware revision names the site.
Board decode_module(const vextrel_motherboard& mb, int32_t con, const vextrel_fm_status& status);

// "voltage", "V" and the like.
const char* kind_name(vextrel_health_kind kind);
const char* unit_of(vextrel_health_kind kind);

}  // namespace health

// The reading handed to the caller: the decoded boards, their C views and the problems.
struct vextrel_health {
    double time = 0;
    std::vector<health::Board> boards;
    std::vector<std::vector<vextrel_health_quantity>> quantity_views;
    std::vector<std::vector<vextrel_health_flag>> flag_views;
    std::vector<vextrel_health_board> board_views;
    std::vector<std::string> problems;
    bool power_fail = false;
};

namespace health {

// Fills the views and the problems once the boards are decoded.
void finish(vextrel_health& reading);

// The reading as JSON text (docs/health.md).
std::string to_json(const vextrel_health& reading);

}  // namespace health

#endif
