// The problems of a reading, each naming its board and rail or sensor, and the C views of the
// decoded boards.
#include <cstdio>

#include "health/health_reading.h"

namespace health {
namespace {

// Every board is named by its motherboard index. Only boards with a connector of 0 or more also
// get their site and family; decode_motherboard never sets connector, so a motherboard keeps the
// default -1 and reads just "motherboard 2".
std::string where(const Board& b) {
    std::string text = "motherboard " + std::to_string(b.motherboard);
    if (b.connector >= 0) text += " site " + b.site + " (" + b.family + ")";
    return text;
}

// Three significant digits keep problem texts short: 85.0 prints as "85" and 12.345 as "12.3".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", v);
    return text;
}

// A quantity outside its limits, or "".
std::string outside(const Quantity& q) {
    // The upper limit is checked first, and a quantity without either limit never yields a
    // problem. For example, an FPGA temperature of 90 against its limit of 85 gives "FPGA
    // temperature 90 °C above its limit 85".
    const std::string value = number(q.value) + " " + unit_of(q.kind);
    if (q.max && q.value > *q.max)
        return q.name + " " + value + " above its limit " + number(*q.max);
    if (q.min && q.value < *q.min)
        return q.name + " " + value + " below its limit " + number(*q.min);
    return "";
}

// A flag counts only when it is set and carries a Trouble other than none; add_flags marks every
// motherboard flag none, so motherboards report only through their quantities. A power_fail flag
// also sets the reading's power_fail, which vextrel_health_status uses to pick its error.
void collect_problems(vextrel_health& r, const Board& b) {
    for (const Flag& f : b.flags) {
        if (!f.set || f.trouble == Trouble::none) continue;
        r.problems.push_back(where(b) + ": " + f.name);
        if (f.trouble == Trouble::power_fail) r.power_fail = true;
    }
    for (const Quantity& q : b.quantities) {
        const std::string text = outside(q);
        if (!text.empty()) r.problems.push_back(where(b) + ": " + text);
    }
}

// Every pointer in the view refers to strings of `b` or to the data of `q` and `f`, so it stays
// valid only while those objects are neither changed nor moved.
vextrel_health_board view_of(const Board& b, const std::vector<vextrel_health_quantity>& q,
                             const std::vector<vextrel_health_flag>& f) {
    vextrel_health_board v{};
    v.motherboard = b.motherboard;
    v.connector = b.connector;
    v.type = b.type.c_str();
    v.site = b.site.c_str();
    v.family = b.family.c_str();
    v.powered = b.powered ? 1 : 0;
    v.quantities = q.data();
    v.quantity_count = static_cast<uint32_t>(q.size());
    v.flags = f.data();
    v.flag_count = static_cast<uint32_t>(f.size());
    for (int i = 0; i < 6; ++i) v.revision[i] = b.revision[i];
    v.firmware = b.firmware.c_str();
    return v;
}

}  // namespace

void finish(vextrel_health& r) {
    for (const Board& b : r.boards) {
        collect_problems(r, b);
        // An absent limit goes out as 0 with its has-limit field 0, so a C caller can tell "no
        // limit" apart from a limit of zero.
        std::vector<vextrel_health_quantity> quantities;
        for (const Quantity& q : b.quantities)
            quantities.push_back({q.name.c_str(), q.kind, kind_name(q.kind), unit_of(q.kind),
                                  q.value, q.min.value_or(0), q.max.value_or(0), q.min ? 1 : 0,
                                  q.max ? 1 : 0});
        std::vector<vextrel_health_flag> flags;
        for (const Flag& f : b.flags)
            flags.push_back({f.name.c_str(), f.set ? 1 : 0, f.trouble != Trouble::none ? 1 : 0});
        // Problems are gathered in the same board order as the views, so problem texts follow the
        // order of r.boards.
        r.quantity_views.push_back(std::move(quantities));
        r.flag_views.push_back(std::move(flags));
    }
    // The views of the boards point into vectors that no longer move.
    for (size_t i = 0; i < r.boards.size(); ++i)
        r.board_views.push_back(view_of(r.boards[i], r.quantity_views[i], r.flag_views[i]));
}

}  // namespace health
