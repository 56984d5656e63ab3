// The bring-up, power-down and check of vextrel_up and `vextrel up|down|check`.
#include "up_run.h"

#include <cstdio>

#include "exit_status.h"
#include "step_clock.h"
#include "vextrel/errors.h"
#include "vextrel/system.h"
#include "vextrel/up.h"
#include "vextrel/up_down.h"

namespace upcli {
namespace {

// Each action maps to one library call. The default branch is the up action, whose options are
// passed field by field into xr_vextrel_up.
int32_t run(vextrel_handle* system, const Options& o) {
    switch (o.action) {
        case Action::down:
            return vextrel_down(system);
        case Action::check:
            return vextrel_check_config(system);
        default: {
            const vextrel_up_options& u = o.up;
            return xr_vextrel_up(system, u.dry_run, u.progress, u.override_flag,
                                 u.override_temperature, u.set_provides_pvio, u.allow_empty_sites,
                                 u.step);
        }
    }
}

// The tally is read only after the action has returned. The motherboard count starts at 0 and the
// status of its query is not checked. The summary is printed on failure as well, headed by the
// failing status's name.
void summary(vextrel_handle* system, int32_t status) {
    const Tally t = tally();
    int32_t motherboards = 0;
    vextrel_get_motherboard_count(system, &motherboards);
    std::printf("\nSummary: %s\n", status == E_VEXTREL_OK ? "success" : vextrel_error_name(status));
    std::printf("  motherboards:        %d\n", motherboards);
    std::printf("  boards with PROMs:   %d\n", system->board_count);
    std::printf("  FPGA modules:        %d powered, %d bitstreams loaded\n", t.modules,
                t.bitstreams);
    std::printf("  clocks processed:    %d\n", t.clocks);
    for (const StepTime& s : t.steps) {
        std::printf("  %-32s %8.3f s\n", s.name.c_str(), s.seconds);
    }
}

}  // namespace

int run_command(const Options& o) {
    // The watching handler goes in before vextrel_open, so the messages printed while opening are
    // echoed, counted and timed as well.
    watch_messages();
    vextrel_handle* system = nullptr;
    int32_t s = vextrel_open(&system, o.config_file.c_str());
    if (s != E_VEXTREL_OK) {
        std::fprintf(stderr, "Could not open the system of '%s': %s\n", o.config_file.c_str(),
                     vextrel_error_name(s));
        return exit_code(s);
    }
    s = run(system, o);
    summary(system, s);
    const int32_t closed = vextrel_close(&system);
    // Once open has succeeded, close always runs. An action's failure wins over the close status,
    // which decides the exit code only after a successful action.
    return exit_code(s != E_VEXTREL_OK ? s : closed);
}

}  // namespace upcli
