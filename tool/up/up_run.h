// Bringing a system up, down or checking it as the command line asked, with the summary at the
// end: shared by vextrel_up and `vextrel up|down|check`.
#pragma once

#include "up_options.h"

namespace upcli {

// Opens the system of o.config_file, runs o.action on it (not Action::help), prints the summary
// and closes the system. The messages go to standard output. Returns the process exit status.
int run_command(const Options& o);

}  // namespace upcli
