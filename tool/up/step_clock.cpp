// The watching message handler of vextrel_up.
#include "step_clock.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "vextrel/log.h"
#include "vextrel/up_progress.h"

namespace upcli {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex mu;
Tally state;
bool loading = false;  // a bitstream load was announced and has not failed
Clock::time_point started;

bool starts(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void close_step(Clock::time_point now) {
    if (state.steps.empty()) return;
    state.steps.back().seconds = std::chrono::duration<double>(now - started).count();
}

void note(const char* text) {
    std::lock_guard<std::mutex> guard(mu);
    if (starts(text, "    power up FPGA module <")) ++state.modules;
    if (starts(text, "    processing clock clk_")) ++state.clocks;
    // Every family announces the load of a bitstream with the same line, and a failed load
    // with the same error; only the SelectMAP path confirms success with a line of its own.
    if (starts(text, "    loading bitstream \"")) {
        ++state.bitstreams;
        loading = true;
    }
    if (loading && starts(text, "Programming FPGA on site <")) {
        --state.bitstreams;
        loading = false;
    }
    const char* step = nullptr;
    if (!step_boundary(text, &step)) return;
    if (!state.steps.empty() && step && state.steps.back().name == step) return;
    const Clock::time_point now = Clock::now();
    close_step(now);
    started = now;
    if (step) state.steps.push_back({step, 0.0});
}

int handler(int, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stdout);
    note(text);
    return 0;
}

}  // namespace

bool step_boundary(const char* text, const char** step) {
    return vextrel_up_step_boundary(text, step, nullptr) != 0;
}

void watch_messages() {
    vextrel_set_message_handler(handler);
}

Tally tally() {
    std::lock_guard<std::mutex> guard(mu);
    Tally t = state;
    if (!t.steps.empty() && t.steps.back().seconds == 0.0) {
        t.steps.back().seconds = std::chrono::duration<double>(Clock::now() - started).count();
    }
    return t;
}

}  // namespace upcli
