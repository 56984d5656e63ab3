// Command line of vextrel_up: what to do, the configuration file and the bring-up options.
#pragma once

#include <string>

#include "vextrel/up.h"

namespace upcli {

enum class Action { up, down, check, help };

struct Options {
    Action action = Action::up;
    std::string config_file;
    vextrel_up_options up{};
};

// Parses argv; false (after a message on standard error) for a malformed command line.
bool parse(int argc, char** argv, Options& out);

void print_usage(const char* program);

}  // namespace upcli
