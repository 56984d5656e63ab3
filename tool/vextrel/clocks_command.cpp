// vextrel clocks: the measured frequency of every clock of every motherboard.
#include <cinttypes>
#include <cstdio>

#include "arguments.h"
#include "cli_system.h"
#include "commands.h"
#include "exit_status.h"
#include "vextrel/clock.h"
#include "vextrel/errors.h"

namespace vcli {
namespace {

// Clocks 0 to kClocks-1 are measured on each motherboard.
constexpr int32_t kClocks = 8;

void usage() {
    std::printf(
        "Usage: vextrel clocks CONFIG_FILE [--json]\n"
        "Measures clocks 0..7 of every motherboard against the 100 MHz reference and prints\n"
        "their frequencies (a stopped clock reads 0).\n\n"
        "  --json    a JSON list of {motherboard, clock, hz} instead (messages on stderr)\n"
        "  --help    this text\n");
}

// In JSON, the comma goes before every item except the first, so the list stays valid however many
// items come. Motherboards print 1-based (mb 0 shows as 1). The text header is printed with the
// first row, and hz is shown as MHz with six decimals: 100000000 prints as 100.000000.
void print(bool json, bool first, int32_t mb, int32_t clock, uint32_t hz) {
    if (json) {
        std::printf("%s\n  {\"motherboard\": %d, \"clock\": %d, \"hz\": %" PRIu32 "}",
                    first ? "" : ",", mb + 1, clock, hz);
        return;
    }
    if (first) std::printf("%-12s %-6s %14s\n", "motherboard", "clock", "MHz");
    std::printf("%-12d clk_%-2d %14.6f\n", mb + 1, clock, hz / 1e6);
}

// Every clock in order; the first failing measurement ends the list with its status.
int32_t measure_all(vextrel_handle* system, bool json) {
    int32_t motherboards = 0;
    // A failing count leaves s set, so neither loop runs and JSON mode prints an empty list before
    // the failure is reported.
    int32_t s = vextrel_get_motherboard_count(system, &motherboards);
    if (json) std::printf("[");
    bool first = true;
    // Both loops test s, so the first failed measurement ends the whole table, not just that
    // motherboard's row.
    for (int32_t mb = 0; s == E_VEXTREL_OK && mb < motherboards; ++mb) {
        for (int32_t clock = 0; s == E_VEXTREL_OK && clock < kClocks; ++clock) {
            uint32_t hz = 0;
            s = vextrel_acm_measure_clock(system, mb, clock, &hz);
            if (s != E_VEXTREL_OK) break;
            print(json, first, mb, clock, hz);
            first = false;
        }
    }
    // The closing bracket is printed even after a failure, so the JSON that did come out is well
    // formed.
    if (json) std::printf("\n]\n");
    return s == E_VEXTREL_OK ? s : report("clocks", s);
}

}  // namespace

int clocks_command(int argc, char** argv) {
    Arguments a;
    const int line =
        parse_command_line(argc, argv, {"--json"}, {}, 1, "one configuration file", usage, a);
    if (line >= 0) return line;
    const bool json = a.has("--json");
    // With --json only the list goes to stdout; library messages are moved to stderr so they
    // cannot break it.
    messages_to(json ? stderr : stdout);
    vextrel_handle* system = nullptr;
    const int32_t s = open_scanned("clocks", a.operands[0], &system);
    if (s != E_VEXTREL_OK) return exit_code(s);
    // measure_all runs before close_system, and the close's own status only counts when every
    // measurement succeeded.
    return exit_code(close_system(&system, measure_all(system, json)));
}

}  // namespace vcli
