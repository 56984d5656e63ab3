// vextrel_up: brings a system up from its configuration file, or powers it down, and ends with
// a summary of what came up and how long each step took.
#include "exit_status.h"
#include "up_options.h"
#include "up_run.h"
#include "vextrel/errors.h"

int main(int argc, char** argv) {
    upcli::Options o;
    if (!upcli::parse(argc, argv, o)) return exit_code(E_VEXTREL_WRONG_PARAMETER);
    if (o.action == upcli::Action::help) {
        upcli::print_usage(argv[0]);
        return 0;
    }
    return upcli::run_command(o);
}
