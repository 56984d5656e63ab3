// Steps only some families have: the processor settings and reset of beta and eta, the FM
// controller of the Intel families and the clock generator of theta.
#include <string>

#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/log.h"

namespace fm_power {
namespace {

// The Si5332 runs from its own memory unless the module's section lists register settings for
// it; those are written once the generator has power.
int32_t clock_generator(Run& run) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  configuring Si5332 clock generator\n");
    const int32_t s = write_register_settings(run, kClockGenerator);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to configure the Si5332 clock generator: %s\n",
                      vextrel_error_name(s));
    }
    return s;
}

}  // namespace

int32_t family_hook(Run& run, const Step& step) {
    switch (step.hook) {
        case Hook::module_settings:
            return drive_settings(run);
        case Hook::controller:
            return set_up_controller(run);
        case Hook::clock_generator:
            return clock_generator(run);
        case Hook::none:
            break;
    }
    return E_VEXTREL_OK;
}

// Reads the expander's pins (outputs read back as driven) and sets the release bit.
int32_t release_processor_reset(Run& run) {
    const Bit& bit = run.family->ps_reset_release;
    const Expander& e = run.family->expanders[static_cast<size_t>(bit.expander)];
    uint16_t pins = 0;
    int32_t s = pca9535_read_inputs(run.mb, run.partial, e.address, &pins);
    if (s == E_VEXTREL_OK) {
        const uint16_t outputs = static_cast<uint16_t>((pins & ~e.direction) | bit.mask);
        s = pca9535_write_outputs(run.mb, run.partial, e.address, outputs);
    }
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to release the processor reset: %s\n", vextrel_error_name(s));
    }
    return s;
}

}  // namespace fm_power
