// Command lines of the data subcommands.
#include "arguments.h"

#include <cstdio>

namespace vcli {

bool parse_arguments(int argc, char** argv, const std::set<std::string>& flags,
                     const std::set<std::string>& valued, Arguments& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') {
            out.operands.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (arg == "-h" || arg == "--help") {
            out.flags.insert("--help");
        } else if (flags.count(arg)) {
            out.flags.insert(arg);
        } else if (valued.count(name) && equals != std::string::npos) {
            out.values[name] = arg.substr(equals + 1);
        } else if (valued.count(name) && i + 1 < argc) {
            out.values[name] = argv[++i];
        } else if (valued.count(name)) {
            std::fprintf(stderr, "vextrel %s: option '%s' needs a value\n", argv[0], arg.c_str());
            return false;
        } else {
            std::fprintf(stderr, "vextrel %s: unknown option '%s' (see vextrel %s --help)\n",
                         argv[0], arg.c_str(), argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace vcli
