// The user design that queltbasic_test drives: a 64-bit register interface with a probe, three
// fixed-point registers, a capture multiplexer and a sample buffer read through a window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "emu/models.h"

namespace vemu {

struct UserDesignOptions {
    // Each read of the fill-level register (19) after arming adds this many samples.
    uint32_t fill_step = 0x2000;
    // The buffer never reaches 0x8000 (the fill level stops one sample short).
    bool never_fills = false;
    uint64_t probe = 0x1;                             // register 2
    uint64_t fixed6 = 0x18000;                        // +1.5
    uint64_t fixed8 = (uint64_t{1} << 63) | 0x10000;  // -1.0
    uint64_t fixed10 = 0x28000;                       // +2.5
    uint64_t seed = 1;                                // of the scatter in the captured signals
};

// Register map: 2 probe, 6/8/10 fixed-point values, 12 capture source (its signal), 13 sampling
// length, 17 buffer control (0 resets, 1 arms), 19 fill level, 0x8000..0x807F the sample window.
// Each read of the whole window hands out the next 128 samples of the run.
class UserDesign : public Regif {
  public:
    explicit UserDesign(const UserDesignOptions& options = {});
    std::unique_ptr<Module> clone() const override { return std::make_unique<UserDesign>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;

    // The deterministic value of sample `index` of a run (high half never zero): the TEST
    // source's counting pattern, and what a source the design does not know returns.
    static uint64_t sample(uint32_t index);
    // Sample `index` of capture source `source` (the multiplexer value, register 12) of a run
    // drawn from `seed`: PA/PB input buses, TS_PA/TS_PB rising-edge timestamps, TDIFF, TS_DIFF
    // and ST_DIFF differences scattering narrowly around an offset, TEST the counting pattern.
    static uint64_t signal(uint32_t source, uint32_t index, uint64_t seed);

    static constexpr uint32_t kWindow = 0x8000;
    static constexpr uint32_t kWindowRegs = 128;
    static constexpr uint32_t kFull = 0x8000;

  private:
    void on_write(const Message& in);
    void before_read(const Message& in);

    UserDesignOptions options_;
    bool armed_ = false;
    uint32_t fill_ = 0;
    uint32_t next_sample_ = 0;
};

}  // namespace vemu
