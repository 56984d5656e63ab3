// The register interface of a board FPGA: 16-bit registers whose reads and writes drive the
// motherboard's state, and the measurement gates the FPGAs share.
#include <algorithm>

#include "emu/motherboard.h"
#include "quelt/msg.h"

namespace vemu {

BoardFpga::BoardFpga(uint32_t count, std::shared_ptr<MotherboardState> state)
    : Regif(16, count), state_(std::move(state)) {}

Outcome BoardFpga::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const bool access =
        cmd == QUELT_CMD_READ || cmd == QUELT_CMD_WRITE || cmd == QUELT_CMD_WRITE_ACK;
    if (!access || in.payload.empty()) return Regif::handle(in, replies);
    const uint32_t first = in.payload[0] & 0xFFFF;
    const uint32_t range = (in.payload[0] >> 16) & 0xFFFF;
    const uint32_t end = std::min(first + range, count());
    std::lock_guard lock(state_->mu);
    if (cmd == QUELT_CMD_READ) {
        for (uint32_t reg = first; reg < end; ++reg) before_read(reg);
        return Regif::handle(in, replies);
    }
    const Outcome o = Regif::handle(in, replies);
    // Only the registers the message carried were written.
    const uint32_t carried = static_cast<uint32_t>(in.payload.size() - 1) * 4;
    for (uint32_t reg = first; reg < end && reg - first < carried; ++reg)
        after_write(reg, static_cast<uint16_t>(value(reg)));
    return o;
}

void BoardFpga::set_revision(uint32_t reg, uint32_t rev) {
    set_value(reg, rev & 0xFFFF);
    set_value(reg + 1, rev >> 16);
}

void BoardFpga::start_gate(uint32_t cfg, uint16_t gate) {
    std::erase_if(gates_, [cfg](const auto& g) { return g.first == cfg; });
    if (gate == 0) return;
    gates_.emplace_back(cfg, state_->gate_reads);
}

void BoardFpga::poll_gate(uint32_t cfg) {
    auto it =
        std::find_if(gates_.begin(), gates_.end(), [cfg](const auto& g) { return g.first == cfg; });
    if (it == gates_.end()) return;
    if (it->second < 0) return;  // a gate that never closes
    if (it->second > 0) {
        --it->second;
        return;
    }
    set_value(cfg, 0);
    gates_.erase(it);
}

}  // namespace vemu
