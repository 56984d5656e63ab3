// Clock FPGA of a motherboard: revision, clock mux settings, JTAG switch, site power switches
// and the frequency measurement and alignment blocks of its clocks.
#include "emu/clock_models.h"
#include "emu/motherboard.h"

namespace vemu {

namespace {

constexpr uint16_t kOwnGenerator = 2;  // mux setting: the clock comes from its own generator
enum : uint32_t { kMuxFirst = 2, kJtagSwitch = 11, kSitePowerFirst = 10 };
// Alignment block registers from the block's base: PLL port (index, mask, value), test control,
// hop delays to the previous and next board, histogram of trip times 9..16.
enum : uint32_t {
    kPortIndex = 0,
    kPortMask = 1,
    kPortValue = 2,
    kTest = 5,
    kHopPrev = 6,
    kHopNext = 7,
    kHistogram = 8,
    kAlignRegs = 16
};
constexpr uint16_t kPortDone = 0x2, kTestRun = 0xC00F, kTestFinished = 1;

// Measurement blocks (base register, clock) of the FPGA at `position`.
std::vector<std::pair<uint32_t, int>> measurement_blocks(int position, bool r3) {
    if (r3) {
        std::vector<std::pair<uint32_t, int>> b;
        for (int i = 0; i < 4; ++i) b.emplace_back(16u * i, position * 4 + i);
        return b;
    }
    static const uint32_t bases[4][2] = {{16, 32}, {16, 32}, {20, 36}, {2, 18}};
    return {{bases[position][0], position * 2}, {bases[position][1], position * 2 + 1}};
}

}  // namespace

ClockFpga::ClockFpga(int position, std::shared_ptr<MotherboardState> state)
    : BoardFpga(128, std::move(state)), position_(position) {
    r3_ = state_->options.variant == MbVariant::slt4_r3;
    blocks_ = measurement_blocks(position, r3_);
    // Clocks (FPGA 01) and syncs (FPGA 23) start on their own generators.
    if (position <= 1 && !r3_)
        for (uint32_t c = 0; c < 8; ++c) set_value(kMuxFirst + c, kOwnGenerator);
}

bool ClockFpga::reachable() const {
    return state_->clock_link_up(position_);
}

Outcome ClockFpga::handle(const Message& in, std::vector<Message>& replies) {
    // Without its link the FPGA hears nothing and answers nothing.
    if (!reachable()) return Outcome::no_module;
    return BoardFpga::handle(in, replies);
}

void ClockFpga::before_read(uint32_t reg) {
    const uint32_t revision = r3_ ? 64 : 0;
    if (reg == revision || reg == revision + 1) set_revision(revision, state_->options.clk_rev);
    for (const auto& [base, clock] : blocks_)
        if (reg == base + 3) poll_gate(reg);
}

void ClockFpga::after_write(uint32_t reg, uint16_t v) {
    MotherboardState& s = *state_;
    for (const auto& [base, clock] : blocks_) {
        if (reg >= base && reg < base + kAlignRegs && reg != base + 3) {
            align_write(base, clock, reg - base, v);
            break;
        }
        if (reg != base + 3) continue;
        if (v != 0) {
            const bool running = s.options.clock_run[clock] == ClockRun::running;
            set_value(base + 4, s.count_for(running ? s.options.clock_hz[clock] : 0, v));
        }
        start_gate(reg, v);
        return;
    }
    if (position_ == 1 && !r3_ && reg >= kMuxFirst && reg < kMuxFirst + 8)
        s.clocks->set_first_generation_sync(s.clock_index, static_cast<int>(reg - kMuxFirst), v);
    if (position_ == 0 && reg == kJtagSwitch) s.jtag_switch = v;
    if (position_ == 1 && !r3_ && reg >= kSitePowerFirst && reg < kSitePowerFirst + 4)
        s.site_power[reg - kSitePowerFirst] = v;
}

void ClockFpga::align_write(uint32_t base, int clock, uint32_t offset, uint16_t v) {
    MotherboardState& s = *state_;
    ClockChain& chain = *s.clocks;
    switch (offset) {
        case kPortValue: {
            const auto index = static_cast<uint16_t>(value(base + kPortIndex));
            if (index != 0)
                chain.pll_port(s.clock_index, clock, index,
                               static_cast<uint16_t>(value(base + kPortMask)), v);
            else if (v == 0)  // the end of an update: the PLL has taken the new settings
                set_value(base + kPortValue, kPortDone);
            return;
        }
        case kTest: {
            if (v != kTestRun) return;
            const auto histogram = chain.trip_test(s.clock_index, clock,
                                                   s.options.clock_hz[static_cast<size_t>(clock)]);
            for (uint32_t i = 0; i < histogram.size(); ++i)
                set_value(base + kHistogram + i, histogram[i]);
            set_value(base + kTest, kTestFinished);
            return;
        }
        case kHopPrev:
        case kHopNext:
            chain.set_hop_delay(s.clock_index, clock, offset == kHopNext, v);
            return;
        default:
            return;
    }
}

}  // namespace vemu
