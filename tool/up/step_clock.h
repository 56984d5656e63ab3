// Watches the library's messages while they go to standard output: when each bring-up step
// began, and what was brought up (motherboards, FPGA modules, clocks, bitstreams).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace upcli {

struct StepTime {
    std::string name;
    double seconds;
};

struct Tally {
    int modules = 0;
    int clocks = 0;
    int bitstreams = 0;
    std::vector<StepTime> steps;  // in order, each until the next one began
};

// Installs the watching handler; the tally is read once the bring-up has returned.
void watch_messages();
Tally tally();

}  // namespace upcli
