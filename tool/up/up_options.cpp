// Parsing the command line of vextrel_up.
#include "up_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vextrel/clock_setup.h"

namespace upcli {
namespace {

// Base 0 lets strtol accept "0x7D" (125), "010" (octal 8) or "125". Empty text, trailing
// characters, or a value outside minimum..maximum (both inclusive) give false. An overflowing
// number comes back as LONG_MAX and fails the upper bound.
bool to_int(const char* text, int32_t minimum, int32_t maximum, int32_t& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!text[0] || *end || v < minimum || v > maximum) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// "cac" maps to VEXTREL_UP_STEP_CAC. Any other text must be the number 0, 1 or 2.
bool parse_step(const char* text, int32_t& step) {
    if (std::strcmp(text, "cac") == 0) {
        step = VEXTREL_UP_STEP_CAC;
        return true;
    }
    return to_int(text, 0, 2, step);
}

// An option with a value: "--name value" or "--name=value".
const char* value_of(int argc, char** argv, int& i, const char* name) {
    // The name is matched as a prefix, but only '=' or the end of the word may follow it, so
    // "--steps" yields null. When the value is the next word, i is moved past it so parse does not
    // read that word again. A trailing "--step" with nothing after it also yields null and is then
    // refused as an unknown option.
    const size_t n = std::strlen(name);
    if (std::strncmp(argv[i], name, n) != 0) return nullptr;
    if (argv[i][n] == '=') return argv[i] + n + 1;
    if (argv[i][n] == '\0' && i + 1 < argc) return argv[++i];
    return nullptr;
}

// Each flag needs an exact match. The action flags share one field, so the last one given wins:
// "--down --check" runs the check.
bool flag(const char* arg, Options& o) {
    const std::string a = arg;
    if (a == "--help" || a == "-h")
        o.action = Action::help;
    else if (a == "--down")
        o.action = Action::down;
    else if (a == "--check")
        o.action = Action::check;
    else if (a == "--dry-run")
        o.up.dry_run = 1;
    else if (a == "--progress")
        o.up.progress = 1;
    else if (a == "--set-provides-pvio")
        o.up.set_provides_pvio = 1;
    else if (a == "--allow-empty-fm-sites")
        o.up.allow_empty_sites = 1;
    else
        return false;
    return true;
}

}  // namespace

// Flags are tried first, then the two valued options, then operands. Any error returns false at
// once, before later words are looked at.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        if (flag(argv[i], o)) continue;
        if (const char* v = value_of(argc, argv, i, "--override-temperature")) {
            // The override is switched on as soon as the option is seen. A bad value still makes
            // parse fail, so a half-set override never reaches a run.
            o.up.override_flag = 1;
            if (!to_int(v, 0, 125, o.up.override_temperature)) {
                std::fprintf(stderr, "Invalid temperature '%s' (0..125 degrees Celsius)\n", v);
                return false;
            }
        } else if (const char* s = value_of(argc, argv, i, "--step")) {
            if (!parse_step(s, o.up.step)) {
                std::fprintf(stderr, "Invalid step '%s' (0, 1, 2 or cac)\n", s);
                return false;
            }
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "Unknown option '%s' (see --help)\n", argv[i]);
            return false;
        } else if (o.config_file.empty()) {
            o.config_file = argv[i];
        } else {
            std::fprintf(stderr, "Only one configuration file, please: '%s'\n", argv[i]);
            return false;
        }
    }
    // Only help may come without a file. A bad option placed next to --help still fails, because
    // the check runs after the whole loop.
    if (o.action != Action::help && o.config_file.empty()) {
        std::fprintf(stderr, "No configuration file given (see --help)\n");
        return false;
    }
    return true;
}

void print_usage(const char* program) {
    std::printf(
        "Usage: %s [options] CONFIG_FILE\n"
        "Brings the system described by CONFIG_FILE up: checks the file against the hardware,\n"
        "powers motherboards and FPGA modules, sets up clocks, loads the bitstreams.\n"
        "\n"
        "  --down                      power the system down instead\n"
        "  --check                     only check the configuration against the hardware\n"
        "  --dry-run                   check everything, then stop before powering up\n"
        "  --progress                  show progress bars while bitstreams load\n"
        "  --override-temperature T    over-temperature shutdown of the modules at T deg. C\n"
        "  --set-provides-pvio         loop-back extension boards provide PVIO\n"
        "  --allow-empty-fm-sites      accept FPGA-module sites without a module\n"
        "  --step N                    0 everything (default), 1 stop after the FPGA\n"
        "                              configuration, 2 (or cac) only the steps after it\n"
        "  --help                      this text\n"
        "\n"
        "Exit status: 0 on success, else the low byte of the failing status (1 when that is 0).\n",
        program);
}

}  // namespace upcli
