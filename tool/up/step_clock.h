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

// True when a message line (the text after its prefix) ends the step before it; `step` is then
// the name of the step it begins, or null after the last one. A step may begin more than once in
// a row (one line per motherboard): the later lines continue it.
bool step_boundary(const char* text, const char** step);

// Installs the watching handler; the tally is read once the bring-up has returned.
void watch_messages();
Tally tally();

}  // namespace upcli
