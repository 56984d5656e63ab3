// Command-line parsing of quelt_soak.
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace soak {
namespace {

// Printed before every rejection in parse_options, whether the option is unknown, its value is bad
// or the checks after the loop fail.
void usage() {
    std::fprintf(stderr,
                 "usage: quelt_soak [--seconds S] [--ops N] [--threads T] [--systems K] "
                 "[--seed X] [--fault-gap-ms M] [--report-ms R] [--verbose] [--up] "
                 "[--fault-percent P] [--boards B]\n");
}

// A whole non-negative number or decimal; false for anything else.
bool number(const char* text, double& out) {
    // Rejects an empty value (end stays at text), trailing characters such as "5s" and negative
    // numbers. strtod also takes exponents, so "1e3" gives 1000.
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= 0;
}

}  // namespace

// The two flags take no value; every other option consumes the next argument, which must pass
// number().
std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--verbose" || arg == "--up") {
            (arg == "--up" ? o.up : o.verbose) = true;
            continue;
        }
        double v = 0;
        // A missing value ends parsing, and so does one that is not a number: "--seconds
        // --verbose" is rejected rather than read as two options.
        if (i + 1 >= argc || !number(argv[i + 1], v)) {
            usage();
            return std::nullopt;
        }
        ++i;
        // The casts drop any fraction, so "--threads 2.7" gives 2; only --seconds keeps it. A
        // range failure, such as "--fault-percent 150" or "--boards 0", falls through to the
        // unknown-option branch.
        if (arg == "--seconds")
            o.seconds = v;
        else if (arg == "--ops")
            o.max_ops = static_cast<uint64_t>(v);
        else if (arg == "--threads")
            o.threads = static_cast<unsigned>(v);
        else if (arg == "--systems")
            o.systems = static_cast<unsigned>(v);
        else if (arg == "--seed")
            o.seed = static_cast<uint32_t>(v);
        else if (arg == "--fault-gap-ms")
            o.fault_gap_ms = static_cast<unsigned>(v);
        else if (arg == "--fault-percent" && v <= 100)
            o.fault_percent = static_cast<unsigned>(v);
        else if (arg == "--boards" && v >= 1 && v <= 8)
            o.boards = static_cast<unsigned>(v);
        else if (arg == "--report-ms")
            o.report_ms = static_cast<unsigned>(v);
        else {
            usage();
            return std::nullopt;
        }
    }
    // Runs after the loop, so it also covers the defaults. It applies in --up mode too, where
    // --threads 0 is still rejected.
    if (o.threads == 0 || o.systems == 0 || o.systems > 8 || o.fault_gap_ms == 0 ||
        o.report_ms == 0) {
        usage();
        return std::nullopt;
    }
    return o;
}

}  // namespace soak
