// vextrel: one command for the daily work with a system, with a subcommand per job.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

// One entry of the dispatch table: the name typed on the command line, the function that runs it,
// and its line in the general help.
struct Subcommand {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

// up, down and check share up_command; it receives its own name as argv[0] and can tell them apart
// that way. Table order is both the order of the help lines and the lookup order.
constexpr Subcommand kSubcommands[] = {
    {"up", vcli::up_command, "bring the system up (as vextrel_up)"},
    {"down", vcli::up_command, "power the system down"},
    {"check", vcli::up_command, "check the configuration file against the hardware"},
    {"modules", vcli::modules_command, "the table of identified modules"},
    {"reg", vcli::reg_command, "read, write or dump registers, by name or address"},
    {"clocks", vcli::clocks_command, "the measured frequencies of the motherboard clocks"},
    {"load", vcli::load_command, "load a bitstream into one FPGA"},
    {"status", vcli::status_command, "voltages, temperatures and power flags; problems"},
};

// Goes to stderr when no subcommand was given and to stdout when help was asked for.
void usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: vextrel SUBCOMMAND CONFIG_FILE [options]\n"
                 "       vextrel SUBCOMMAND --help\n\nSubcommands:\n");
    for (const Subcommand& c : kSubcommands) std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\nExit status: 0 on success, 2 for a malformed command line, else the low byte\n"
                 "of the failing status (1 when that is 0).\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Whole lines reach a pipe or a file at once, so an interrupted run keeps what it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // With no subcommand there is nothing to run: the help goes to stderr and the exit status is
    // kUsage.
    if (argc < 2) {
        usage(stderr);
        return vcli::kUsage;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
        std::strcmp(name, "help") == 0) {
        usage(stdout);
        return 0;
    }
    // The first matching name wins. The command line is shifted by one, so "vextrel clocks cfg
    // --json" calls run(3, {"clocks", "cfg", "--json"}).
    for (const Subcommand& c : kSubcommands)
        if (std::strcmp(name, c.name) == 0) return c.run(argc - 1, argv + 1);
    // An unknown name exits with kUsage, the same as a malformed line.
    std::fprintf(stderr, "vextrel: unknown subcommand '%s' (see vextrel --help)\n", name);
    return vcli::kUsage;
}
