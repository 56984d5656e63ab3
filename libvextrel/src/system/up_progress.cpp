// The steps of a bring-up, told by the lines that begin them, and a bring-up that reports them.
#include "vextrel/up_progress.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vextrel/errors.h"
#include "vextrel/log.h"

namespace {

// Lines that begin a step, in the order a whole bring-up runs them, with the step's name.
constexpr struct {
    const char* line;
    const char* step;
} kSteps[] = {
    {"Checking configuration file", "configuration file check"},
    {"Shutting down...", "power-down"},
    {"  processing IDPROM <", "PROM and hardware checks"},
    {"Determining VIO voltages", "I/O voltages"},
    {"Power up and configure system...", "motherboard supplies"},
    {"Setup clock and sync...", "clocks and synchronisation"},
    {" Programming Communication FPGA on QUELT address", "communication FPGAs"},
    {"  power up FPGA modules on motherboard_", "FPGA module power"},
    {"  checking power-goods of FPGA modules", "power-good checks"},
    {"  configure FPGAs on motherboard_", "FPGA configuration"},
    {"Rescanning for QUELT modules inside User FPGAs", "user designs and clock managers"},
    {"Done.", nullptr},
};
constexpr int32_t kStepCount = static_cast<int32_t>(sizeof kSteps / sizeof kSteps[0]) - 1;

// The one observed bring-up of the process. The transport's receive threads speak through the
// same handler, and may still be inside it when the run ends: what they read stays valid (the
// forward handler is a function), and only the run's own thread reports steps.
struct Observation {
    vextrel_up_step_callback callback;
    void* user;
    int32_t last;  // index of the step reported last, -1 before the first
};
std::atomic<bool> g_running{false};
// The handler type without its format attribute, which a template argument cannot carry.
using PlainHandler = int (*)(int, const char*, ...);
std::atomic<PlainHandler> g_forward{nullptr};
std::atomic<std::thread::id> g_thread{};
Observation g_observation{};  // used by the run's own thread only

void note_step(const char* text) {
    Observation& o = g_observation;
    const char* step = nullptr;
    int32_t index = 0;
    if (!vextrel_up_step_boundary(text, &step, &index) || index == o.last) return;
    o.last = index;  // a step announced once per motherboard is reported once
    if (step && o.callback) o.callback(step, index, kStepCount, o.user);
}

int observe(int level, const char* format, ...) {
    char* text = nullptr;
    va_list args;
    va_start(args, format);
    const int n = vextrel_vformat(&text, format, args);
    va_end(args);
    if (n < 0) return 0;
    if (PlainHandler forward = g_forward.load()) forward(level, "%s", text);
    if (std::this_thread::get_id() == g_thread.load()) note_step(text);
    std::free(text);
    return 0;
}

}  // namespace

int32_t vextrel_up_step_count(void) {
    return kStepCount;
}

int vextrel_up_step_boundary(const char* text, const char** step, int32_t* index) {
    if (!text) return 0;
    for (int32_t i = 0; i <= kStepCount; ++i) {
        if (std::strncmp(text, kSteps[i].line, std::strlen(kSteps[i].line)) != 0) continue;
        if (step) *step = kSteps[i].step;
        if (index) *index = i;
        return 1;
    }
    return 0;
}

int32_t vextrel_up_observed(vextrel_handle* system, const vextrel_up_options* options,
                            vextrel_up_step_callback callback, void* user) {
    if (!options) return E_VEXTREL_WRONG_PARAMETER;
    if (g_running.exchange(true)) return E_VEXTREL_PERMISSION_DENIED;
    const vextrel_message_handler before = vextrel_get_message_handler();
    g_observation = {callback, user, -1};
    g_forward.store(before);
    g_thread.store(std::this_thread::get_id());
    vextrel_set_message_handler(observe);
    const vextrel_up_options& u = *options;
    const int32_t s =
        xr_vextrel_up(system, u.dry_run, u.progress, u.override_flag, u.override_temperature,
                      u.set_provides_pvio, u.allow_empty_sites, u.step);
    vextrel_set_message_handler(before);
    g_thread.store(std::thread::id{});
    g_running.store(false);
    if (s == E_VEXTREL_OK && callback) callback(nullptr, kStepCount, kStepCount, user);
    return s;
}
