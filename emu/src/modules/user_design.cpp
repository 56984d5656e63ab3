// The user design behind queltbasic_test: capture buffer and sample window on a register bank.
#include "emu/user_design.h"

#include <algorithm>

#include "quelt/msg.h"

namespace vemu {
namespace {
constexpr uint32_t kRegProbe = 2, kRegMux = 12, kRegControl = 17, kRegFill = 19;

// The first payload word packs the first register in its low 16 bits and the count in its high 16
// bits. For example, 0x00030011 covers registers 17, 18 and 19. An empty payload covers nothing.
bool covers(const Message& in, uint32_t reg) {
    if (in.payload.empty()) return false;
    uint32_t first = in.payload[0] & 0xFFFF, range = (in.payload[0] >> 16) & 0xFFFF;
    return reg >= first && reg < first + range;
}
}  // namespace

UserDesign::UserDesign(const UserDesignOptions& options) : Regif(64, 0x10000), options_(options) {
    set_value(kRegProbe, options.probe);
    set_value(6, options.fixed6);
    set_value(8, options.fixed8);
    set_value(10, options.fixed10);
}

// Builds a fixed word from the index alone. The multiply wraps at 32 bits. For example, index 1
// gives 0xA5000001 in the high half and 0x9E3779B1 ^ 0x5A5A5A5A = 0xC46D23EB in the low half.
uint64_t UserDesign::sample(uint32_t index) {
    uint64_t high = 0xA5000000u | index;
    uint64_t low = (index * 2654435761u) ^ 0x5A5A5A5Au;
    return (high << 32) | low;
}

// Writing 0 to the control register disarms the design and rewinds the fill level and the sample
// position. Writing 1 arms it, and other values change nothing. The fill register is republished
// in every case.
void UserDesign::on_write(const Message& in) {
    if (!covers(in, kRegControl)) return;
    if (value(kRegControl) == 0) {
        armed_ = false;
        fill_ = 0;
        next_sample_ = 0;
    } else if (value(kRegControl) == 1) {
        armed_ = true;
    }
    set_value(kRegFill, fill_);
}

void UserDesign::before_read(const Message& in) {
    // While armed, each read that covers the fill register raises the fill by fill_step. The cap
    // is kFull, or kFull - 1 with never_fills, so the buffer then never reports full.
    if (covers(in, kRegFill) && armed_) {
        uint32_t top = options_.never_fills ? kFull - 1 : kFull;
        fill_ = std::min(top, fill_ + options_.fill_step);
        set_value(kRegFill, fill_);
    }
    // The payload is known to be non-empty because handle checks it before calling.
    uint32_t first = in.payload[0] & 0xFFFF, range = (in.payload[0] >> 16) & 0xFFFF;
    // Only a read of exactly the whole window refreshes it. Each such read moves next_sample_ on,
    // so successive reads stream consecutive samples.
    if (first == kWindow && range == kWindowRegs) {
        const auto source = static_cast<uint32_t>(value(kRegMux));
        for (uint32_t i = 0; i < kWindowRegs; ++i)
            set_value(kWindow + i, signal(source, next_sample_ + i, options_.seed));
        next_sample_ += kWindowRegs;
    }
}

Outcome UserDesign::handle(const Message& in, std::vector<Message>& replies) {
    uint8_t cmd = quelt_header_get_cmd(&in.header);
    // Values are refreshed before the base class builds the reply, and write side effects run
    // after it, so on_write sees the newly stored control value.
    if (cmd == QUELT_CMD_READ && !in.payload.empty()) before_read(in);
    Outcome outcome = Regif::handle(in, replies);
    if ((cmd == QUELT_CMD_WRITE || cmd == QUELT_CMD_WRITE_ACK) && outcome == Outcome::handled)
        on_write(in);
    return outcome;
}

}  // namespace vemu
