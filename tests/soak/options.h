// Command line of quelt_soak: how long, how wide and how hard the soak runs.
#pragma once

#include <cstdint>
#include <optional>

namespace soak {

struct Options {
    double seconds = 30;          // stop starting new operations after this long
    uint64_t max_ops = 0;         // and after this many operations (0: no limit)
    unsigned threads = 2;         // worker threads per emulated system
    unsigned systems = 3;         // emulated systems, each with its own host system handle
    uint32_t seed = 1;            // every random choice follows from it
    unsigned fault_gap_ms = 250;  // mean pause between two injected faults of one system
    unsigned report_ms = 60000;   // interval of the progress line (operations, memory)
    bool verbose = false;         // pass the libraries' messages through to stderr
    // Up/down cycles of whole emulated systems instead of transport operations: --systems of
    // them side by side, --ops then bounds the cycles.
    bool up = false;
    unsigned fault_percent = 60;  // --up: share of the cycles that get a fault
    unsigned boards = 8;          // --up: motherboards of the largest chain
};

// Parses --seconds, --ops, --threads, --systems, --seed, --fault-gap-ms, --report-ms, --verbose,
// --up, --fault-percent,
// --boards.
// Prints the usage and returns nothing on a bad or unknown option.
std::optional<Options> parse_options(int argc, char** argv);

}  // namespace soak
