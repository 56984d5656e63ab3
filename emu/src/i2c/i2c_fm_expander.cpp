// GPIO expander of an FPGA module: PCA9535 registers, input pins computed from the module.
#include <atomic>

#include "emu/fpga_module.h"

namespace vemu {
namespace {

// One count for all modules: the order of events across the devices of a module.
std::atomic<uint64_t> event_order{0};

}  // namespace

// Pre-increment makes the first order 1. The atomic count is shared by every expander, so orders
// compare across devices.
uint64_t next_fm_event_order() {
    return ++event_order;
}

// Bits set in config_ are inputs taken from the module callback, or 0 without one. Clear bits show
// the output latch, and polarity_ inverts the result. For example, config 0x00FF, out 0x1200, in
// 0x0034 and polarity 0 give 0x1234.
uint16_t I2cFmExpander::pins() {
    const uint16_t in = inputs_ ? inputs_() : 0;
    return static_cast<uint16_t>(((out_ & ~config_) | (in & config_)) ^ polarity_);
}

void I2cFmExpander::write(uint8_t reg, const std::vector<uint8_t>& data) {
    std::lock_guard lock(mu_);
    // The pointer picks a register pair, with its low bit choosing the byte: 0/1 input, 2/3
    // output, 4/5 polarity, 6/7 configuration.
    pointer_ = reg & 7;
    const uint16_t before = out_;
    bool output_written = false;
    for (uint8_t b : data) {
        const int shift = (pointer_ & 1) * 8;
        const auto keep = static_cast<uint16_t>(~(0xFF << shift));
        const auto value = static_cast<uint16_t>(b << shift);
        switch (pointer_ & 6) {
            case 2:
                out_ = static_cast<uint16_t>((out_ & keep) | value);
                output_written = true;
                break;
            case 4:
                polarity_ = static_cast<uint16_t>((polarity_ & keep) | value);
                break;
            case 6:
                config_ = static_cast<uint16_t>((config_ & keep) | value);
                break;
            default:
                break;  // the input registers are read-only
        }
        // Toggling stays within the pair: two bytes written from 2 fill the low then high output
        // byte, while from 3 they fill the high then low byte.
        pointer_ ^= 1;
    }
    // Each write that touched the output register is stamped, even when the word did not change.
    if (output_written) writes_.push_back({next_fm_event_order(), out_});
    // previous_ and changed_ move only on a real change, so rewriting the same word keeps the old
    // change time.
    if (out_ != before) {
        previous_ = before;
        changed_ = Clock::now();
    }
}

std::vector<uint8_t> I2cFmExpander::read(std::optional<uint8_t> reg, size_t count) {
    std::lock_guard lock(mu_);
    if (reg) pointer_ = *reg & 7;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        const int shift = (pointer_ & 1) * 8;
        uint16_t word = 0;
        switch (pointer_ & 6) {
            case 0:
                word = pins();
                break;
            case 2:
                word = out_;
                break;
            case 4:
                word = polarity_;
                break;
            default:
                word = config_;
                break;
        }
        out.push_back(static_cast<uint8_t>(word >> shift));
        pointer_ ^= 1;
    }
    return out;
}

void I2cFmExpander::set_inputs(Inputs inputs) {
    std::lock_guard lock(mu_);
    inputs_ = std::move(inputs);
}

uint16_t I2cFmExpander::outputs() {
    std::lock_guard lock(mu_);
    return out_;
}

uint16_t I2cFmExpander::direction() {
    std::lock_guard lock(mu_);
    return config_;
}

uint16_t I2cFmExpander::outputs_after(std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    // Returns the current outputs once delay has passed since the last change, and otherwise the
    // word from before that change.
    return Clock::now() - changed_ >= delay ? out_ : previous_;
}

std::vector<uint16_t> I2cFmExpander::output_writes() {
    std::lock_guard lock(mu_);
    std::vector<uint16_t> words;
    words.reserve(writes_.size());
    for (const StampedWrite& w : writes_) words.push_back(w.word);
    return words;
}

std::vector<I2cFmExpander::StampedWrite> I2cFmExpander::stamped_writes() {
    std::lock_guard lock(mu_);
    return writes_;
}

}  // namespace vemu
