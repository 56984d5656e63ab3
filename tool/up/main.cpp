// vextrel_up: brings a system up from its configuration file, or powers it down, and ends with
// a summary of what came up and how long each step took.
#include <cstdio>

#include "step_clock.h"
#include "up_options.h"
#include "vextrel/errors.h"
#include "vextrel/system.h"
#include "vextrel/up.h"
#include "vextrel/up_down.h"

namespace {

// Linux keeps 8 bits of an exit status: a failure whose low byte is 0 must not read as success.
int exit_code(int32_t status) {
    if (status == 0) return 0;
    const int low = status & 0xFF;
    return low != 0 ? low : 1;
}

int32_t run(vextrel_handle* system, const upcli::Options& o) {
    switch (o.action) {
        case upcli::Action::down:
            return vextrel_down(system);
        case upcli::Action::check:
            return vextrel_check_config(system);
        default: {
            const vextrel_up_options& u = o.up;
            return xr_vextrel_up(system, u.dry_run, u.progress, u.override_flag,
                                 u.override_temperature, u.set_provides_pvio, u.allow_empty_sites,
                                 u.step);
        }
    }
}

void summary(vextrel_handle* system, int32_t status) {
    const upcli::Tally t = upcli::tally();
    int32_t motherboards = 0;
    vextrel_get_motherboard_count(system, &motherboards);
    std::printf("\nSummary: %s\n", status == E_VEXTREL_OK ? "success" : vextrel_error_name(status));
    std::printf("  motherboards:        %d\n", motherboards);
    std::printf("  boards with PROMs:   %d\n", system->board_count);
    std::printf("  FPGA modules:        %d powered, %d bitstreams loaded\n", t.modules,
                t.bitstreams);
    std::printf("  clocks processed:    %d\n", t.clocks);
    for (const upcli::StepTime& s : t.steps) {
        std::printf("  %-32s %8.3f s\n", s.name.c_str(), s.seconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    upcli::Options o;
    if (!upcli::parse(argc, argv, o)) return exit_code(E_VEXTREL_WRONG_PARAMETER);
    if (o.action == upcli::Action::help) {
        upcli::print_usage(argv[0]);
        return 0;
    }
    upcli::watch_messages();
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
    return exit_code(s != E_VEXTREL_OK ? s : closed);
}
