// vextrel up|down|check: the bring-up of vextrel_up, with its options, under a subcommand.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "up/up_options.h"
#include "up/up_run.h"

namespace vcli {

// Runs the up, down and check subcommands, picked by the name in argv[0]. A parse failure returns
// kUsage. Help for up prints the full option usage, and help for down or check prints a short
// usage line. Otherwise down and check override the parsed action before run_command.
int up_command(int argc, char** argv) {
    upcli::Options o;
    if (!upcli::parse(argc, argv, o)) return kUsage;
    const std::string name = argv[0];
    if (o.action == upcli::Action::help) {
        if (name == "up") {
            upcli::print_usage("vextrel up");
        } else {
            std::printf("Usage: vextrel %s CONFIG_FILE\n%s\n", name.c_str(),
                        name == "down"
                            ? "Powers the system described by CONFIG_FILE down."
                            : "Checks CONFIG_FILE against the hardware; powers nothing.");
            std::printf(
                "\nExit status: 0 on success, else the low byte of the failing status "
                "(1 when that is 0).\n");
        }
        return 0;
    }
    // For up, the parsed action stands; down and check replace it with their own action.
    if (name == "down") o.action = upcli::Action::down;
    if (name == "check") o.action = upcli::Action::check;
    return upcli::run_command(o);
}

}  // namespace vcli
