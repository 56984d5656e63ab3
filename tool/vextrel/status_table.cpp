// Tables of a health reading: one block per board, quantities with their limits, the flags
// that are set, then the problems.
#include "status_table.h"

#include <cinttypes>
#include <string>

namespace vcli {
namespace {

// Prints a health reading as plain-text tables. print_health_table goes through the boards by
// index, and for each one prints a heading, a table of quantities and a line of set flags. It then
// prints one PROBLEM line per problem, or "status: ok" when there are none. A board with a
// negative connector gets a motherboard heading and any other board gets a module heading; limit
// shows each bound.
std::string limit(int32_t has, double value) {
    // A zero has means the board gives no bound, so the column shows "-" instead of a number; a
    // bound of 1.5 prints as "1.500".
    if (!has) return "-";
    char text[24];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

void print_heading(std::FILE* out, const vextrel_health_board& b) {
    // For a motherboard, revision[0] is printed as the controller number and revision[1] as the
    // hardware number in hex; an empty firmware string prints "-".
    if (b.connector < 0) {
        std::fprintf(out,
                     "motherboard %d  %s  I2C power %s  controller %" PRId64
                     "  hardware 0x%04" PRIx64 "  management %s\n",
                     b.motherboard, b.type, b.powered ? "on" : "off", b.revision[0],
                     static_cast<uint64_t>(b.revision[1]), *b.firmware ? b.firmware : "-");
        return;
    }
    std::fprintf(out, "module %s on motherboard %d  family %s  %s", b.site, b.motherboard, b.family,
                 b.powered ? "powered" : "not powered");
    // For a module, a negative revision[0] means no shutdown temperature is printed.
    if (b.revision[0] >= 0) std::fprintf(out, "  shutdown at %" PRId64 " °C", b.revision[0]);
    std::fprintf(out, "\n");
}

void print_quantities(std::FILE* out, const vextrel_health_board& b) {
    // A board with no quantities prints no header row.
    if (b.quantity_count == 0) return;
    std::fprintf(out, "  %-30s %-12s %10s %-4s %9s %9s\n", "name", "kind", "value", "unit", "min",
                 "max");
    for (uint32_t i = 0; i < b.quantity_count; ++i) {
        const vextrel_health_quantity& q = b.quantities[i];
        std::fprintf(out, "  %-30s %-12s %10.3f %-4s %9s %9s\n", q.name, q.kind_name, q.value,
                     q.unit, limit(q.has_min, q.min).c_str(), limit(q.has_max, q.max).c_str());
    }
}

void print_flags(std::FILE* out, const vextrel_health_board& b) {
    std::string set;
    // Set flags are joined with commas, so flags A and C set gives "A, C".
    for (uint32_t i = 0; i < b.flag_count; ++i)
        if (b.flags[i].set) set += std::string(set.empty() ? "" : ", ") + b.flags[i].name;
    std::fprintf(out, "  flags set: %s\n", set.empty() ? "none" : set.c_str());
}

}  // namespace

void print_health_table(std::FILE* out, const vextrel_health* health) {
    const uint32_t count = vextrel_health_board_count(health);
    for (uint32_t i = 0; i < count; ++i) {
        const vextrel_health_board& b = *vextrel_health_board_at(health, i);
        print_heading(out, b);
        print_quantities(out, b);
        print_flags(out, b);
    }
    const uint32_t problems = vextrel_health_problem_count(health);
    if (problems == 0) std::fprintf(out, "status: ok\n");
    for (uint32_t i = 0; i < problems; ++i)
        std::fprintf(out, "PROBLEM: %s\n", vextrel_health_problem_at(health, i));
}

}  // namespace vcli
