// The register interface of a board FPGA: 16-bit registers whose reads and writes drive the
// motherboard's state, and the measurement gates the FPGAs share.
#include <algorithm>

#include "emu/motherboard.h"

namespace vemu {

BoardFpga::BoardFpga(uint32_t count, std::shared_ptr<MotherboardState> state)
    : ActiveRegif(count), state_(std::move(state)) {}

std::mutex& BoardFpga::hook_lock() {
    return state_->mu;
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
