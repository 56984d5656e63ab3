// Command lines of the data subcommands.
#include "arguments.h"

#include <cstdio>

#include "commands.h"

namespace vcli {

// argv[0] is the subcommand name used in the messages. A word shorter than two characters or not
// starting with '-' is an operand, so "-" is one. Flags must match the whole word, while valued
// options match the part before '='. A value is taken from after '=' (possibly empty) or from the
// next word. A flag written with "=..." is not recognised and is reported as unknown.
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

// Returns -1 when the caller should go on, 0 after printing help, and kUsage after a parse error
// or a wrong operand count. With operands 1, for example, two operands print operand_names and
// return kUsage.
int parse_command_line(int argc, char** argv, const std::set<std::string>& flags,
                       const std::set<std::string>& valued, size_t operands,
                       const char* operand_names, void (*usage)(), Arguments& out) {
    if (!parse_arguments(argc, argv, flags, valued, out)) return kUsage;
    if (out.has("--help")) {
        usage();
        return 0;
    }
    if (out.operands.size() != operands) {
        std::fprintf(stderr, "vextrel %s: %s, please (see --help)\n", argv[0], operand_names);
        return kUsage;
    }
    return -1;
}

}  // namespace vcli
