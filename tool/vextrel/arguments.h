// The command line of a data subcommand: operands in order, and options given as "--name",
// "--name value" or "--name=value".
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vcli {

struct Arguments {
    std::vector<std::string> operands;
    std::set<std::string> flags;                // given options without a value, e.g. "--json"
    std::map<std::string, std::string> values;  // given options with a value, e.g. "--map"
    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
};

// Parses argv[1 ...] of subcommand argv[0]. "--help" and "-h" are always flags ("--help").
// False, after "vextrel NAME: ..." on standard error, for an unknown option or a missing value.
bool parse_arguments(int argc, char** argv, const std::set<std::string>& flags,
                     const std::set<std::string>& valued, Arguments& out);

// The command line of a subcommand that takes exactly `operands` operands, `operand_names` in
// its complaint ("CONFIG_FILE SITE BITSTREAM"). Returns -1 when the subcommand goes on; else the
// exit status to return at once: 0 after --help (printed by `usage`), kUsage for a wrong line.
int parse_command_line(int argc, char** argv, const std::set<std::string>& flags,
                       const std::set<std::string>& valued, size_t operands,
                       const char* operand_names, void (*usage)(), Arguments& out);

}  // namespace vcli
