// The expander steps of a power-up: initial words, numbered writes, inputs that must reach their
// state in time, and the external 12 V inputs.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/log.h"

namespace fm_power {
namespace {

// Upper limit for wait_input; kPollPause is the gap between its reads.
constexpr auto kInputWait = std::chrono::seconds(2);
constexpr auto kPollPause = std::chrono::milliseconds(10);

// Writes the cached `run.words[i]`, not a new value; `number` only labels the debug line.
int32_t write_expander(Run& run, int i, int number) {
    const Expander& e = run.family->expanders[static_cast<size_t>(i)];
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  "  ...  step %d: set  value 0x%.4X to GPIO expander at address 0x%02x\n", number,
                  run.words[i], e.address);
    const int32_t s = pca9535_write_outputs(run.mb, run.partial, e.address, run.words[i]);
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to write GPIO's (%i): %s\n", i, vextrel_error_name(s));
    return s;
}

int32_t read_expander(Run& run, int i) {
    const Expander& e = run.family->expanders[static_cast<size_t>(i)];
    // Fills `run.inputs[i]`, which is what is_set and the 12 V checks later read.
    const int32_t s = pca9535_read_inputs(run.mb, run.partial, e.address, &run.inputs[i]);
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to read GPIO's (%i): %s\n", i, vextrel_error_name(s));
    return s;
}

int count(const Run& run) {
    return static_cast<int>(run.family->expanders.size());
}

}  // namespace

bool is_set(const Run& run, const Bit& bit) {
    // A bit whose expander is negative marks a signal the family lacks and always reads as clear.
    return bit.expander >= 0 && (run.inputs[bit.expander] & bit.mask) != 0;
}

int32_t init_gpio(Run& run) {
    for (int i = 0; i < count(run); ++i) {
        const Expander& e = run.family->expanders[static_cast<size_t>(i)];
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "  ... set initial value 0x%.4X to GPIO expander at address 0x%02x\n",
                      e.initial, e.address);
        // The output register is written before the direction, so once configure turns a pin into
        // an output it drives the initial level rather than a leftover register value.
        int32_t s = pca9535_write_outputs(run.mb, run.partial, e.address, e.initial);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to set pca9535 gpio initial values (%s)\n",
                          vextrel_error_name(s));
            return s;
        }
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "  ... set direction value 0x%.4X to GPIO expander at address 0x%02x\n",
                      e.direction, e.address);
        s = pca9535_configure(run.mb, run.partial, e.address, e.direction);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to configure the pca9535 direction (%s)\n",
                          vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

int32_t read_expanders(Run& run) {
    for (int i = 0; i < count(run); ++i) {
        // Stops at the first failing expander; the inputs of the remaining expanders keep their
        // previous values.
        const int32_t s = read_expander(run, i);
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

int32_t gpio_step(Run& run, const Step& step) {
    for (const Change& c : step.changes) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "%s", c.line);
        // Set is applied before clear, so a bit in both ends up clear: word 0x00F0 with set 0x0003
        // and clear 0x0010 gives 0x00E3.
        run.words[c.expander] = static_cast<uint16_t>((run.words[c.expander] | c.set) & ~c.clear);
    }
    // Adds the run bits program_pvio collected for internally and externally supplied PVIO; these
    // are only ever ORed in, never cleared here.
    if (step.pvio_masks) {
        for (int i = 0; i < count(run); ++i) {
            run.words[i] |= static_cast<uint16_t>(run.internal_run[i] | run.external_run[i]);
        }
    }
    for (int i = 0; i < count(run); ++i) {
        // `only` limits which expander is written, but the word changes above apply to all; a
        // changed word that is skipped goes out with a later write.
        if (step.only >= 0 && step.only != i) continue;
        const int32_t s = write_expander(run, i, step.number);
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

// Polls the input until it reads as wanted, for at most 2 s of wall-clock time.
int32_t wait_input(Run& run, const Step& step) {
    // The deadline uses the steady clock, so wall-clock changes do not shorten or lengthen the
    // wait; the input is read once more after the last pause before giving up.
    const auto deadline = std::chrono::steady_clock::now() + kInputWait;
    for (;;) {
        const int32_t s = read_expander(run, step.input.expander);
        if (s != E_VEXTREL_OK) return s;
        if (is_set(run, step.input) == step.want_set) return E_VEXTREL_OK;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollPause);
    }
    VEXTREL_ERROR("%s", step.failure);
    // Any input that misses its state in time is reported as a voltage out-of-range error, with
    // the step's own message.
    return E_VEXTREL_VOLTAGE_OUT_OF_RANGE;
}

// Works on the inputs as last read, by read_expanders before the steps or by a later wait_input.
int32_t check_12v(Run& run) {
    const auto mb_number = run.module->mb + 1;
    // A clear limit-ok bit means the external 12 V is too high, and the power-up stops.
    if (!is_set(run, run.family->ext12_limit_ok)) {
        VEXTREL_ERROR(
            "External 12V input at site %s on motherboard %d exceeds the maximum voltage of 14V\n",
            run.site, mb_number);
        return E_VEXTREL_VOLTAGE_OUT_OF_RANGE;
    }
    if (is_set(run, run.family->ext12_present)) {
        VEXTREL_INFO(
            "External 12V input detected at site %s on motherboard %d, second power path will be "
            "powered by this voltage\n",
            run.site, mb_number);
        const Bit& b = run.family->second_path_ext;
        // Only the cached word changes here; the second power path bit reaches the expander with
        // the next gpio_step write.
        run.words[b.expander] |= b.mask;
        return E_VEXTREL_OK;
    }
    // Without external 12 V the module runs from the motherboard alone: only warnings, and the
    // power-up continues.
    const std::string rule(111, '#');
    VEXTREL_WARNING("%s\n", rule.c_str());
    VEXTREL_WARNING(
        "External 12V input at site %s on motherboard %d is not availabe or voltage is less than "
        "10V\n",
        run.site, mb_number);
    VEXTREL_WARNING("The FPGA module will be exclusively powered by the motherboard\n");
    VEXTREL_WARNING(
        "If the power at this site excceds 240W the site will be deactivated on the motherboard\n");
    VEXTREL_WARNING("%s\n", rule.c_str());
    return E_VEXTREL_OK;
}

}  // namespace fm_power

extern "C" int32_t mu_init_gpio(vextrel_motherboard* mb, const uint8_t partial[4]) {
    // A bare run with only the motherboard, the mu family and the I2C position, which is all
    // init_gpio reads; the other fields stay at their defaults.
    fm_power::Run run;
    run.mb = mb;
    run.family = &fm_power::mu_family();
    for (int i = 0; i < 4; ++i) run.partial[i] = partial[i];
    return fm_power::init_gpio(run);
}
