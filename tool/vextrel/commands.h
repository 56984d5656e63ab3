// The subcommands of `vextrel`. Each takes the command line from its own name on (argv[0] is
// the subcommand) and returns the process exit status: 0, kUsage for a malformed command line,
// else the failing status's low byte (exit_status.h).
#pragma once

namespace vcli {

constexpr int kUsage = 2;

int up_command(int argc, char** argv);  // up, down and check
int modules_command(int argc, char** argv);
int reg_command(int argc, char** argv);
int clocks_command(int argc, char** argv);
int load_command(int argc, char** argv);
int status_command(int argc, char** argv);  // status --json --watch --log

}  // namespace vcli
