// The command line of `vextrel`: help on the command and each subcommand, and malformed command
// lines refused with a message and exit status 2 before any system is opened.
#include "cli_fixture.h"

using namespace clitest;

namespace {

// Each entry gives the arguments, the exit status and texts the output must contain. Help exits 0
// and every malformed line exits 2. No start() runs here, so system.cfg is never created, and
// these refusals come without any system. Option faults come before the missing operation word:
// with "--map" and no value, the missing value is reported rather than read|write|dump.
TEST_F(Cli, HelpAndMalformedCommandLines) {
    check({
        {{}, 2, {"Usage: vextrel SUBCOMMAND"}},
        {{"--help"},
         0,
         {"Subcommands:", "  up ", "  down ", "  check ", "  modules ", "  reg ", "  clocks ",
          "  load "}},
        {{"bogus", "system.cfg"}, 2, {"vextrel: unknown subcommand 'bogus'"}},
        {{"up", "--help"}, 0, {"Usage: vextrel up [options] CONFIG_FILE", "--dry-run", "--step N"}},
        {{"down", "--help"}, 0, {"Usage: vextrel down CONFIG_FILE"}},
        {{"check", "-h"}, 0, {"Usage: vextrel check CONFIG_FILE"}},
        {{"modules", "--help"}, 0, {"Usage: vextrel modules CONFIG_FILE [--json]"}},
        {{"reg", "--help"}, 0, {"Usage: vextrel reg CONFIG_FILE", "dump", "--map FILE"}},
        {{"up", "--bogus", "system.cfg"}, 2, {"Unknown option '--bogus'"}},
        {{"up"}, 2, {"No configuration file given"}},
        {{"up", "--step", "7", "system.cfg"}, 2, {"Invalid step '7'"}},
        {{"down", "a.cfg", "b.cfg"}, 2, {"Only one configuration file"}},
        {{"modules"}, 2, {"one configuration file"}},
        {{"modules", "system.cfg", "--jsn"}, 2, {"unknown option '--jsn'"}},
        {{"reg", "system.cfg"}, 2, {"read|write|dump"}},
        {{"reg", "system.cfg", "read"}, 2, {"read|write|dump"}},
        {{"reg", "system.cfg", "peek", "0"}, 2, {"read|write|dump"}},
        {{"reg", "system.cfg", "dump"}, 2, {"dump needs --map FILE"}},
        {{"reg", "system.cfg", "--map"}, 2, {"option '--map' needs a value"}},
        {{"reg", "system.cfg", "--at", "zz", "read", "0"}, 2, {"'zz' is no module address"}},
    });
}

}  // namespace
