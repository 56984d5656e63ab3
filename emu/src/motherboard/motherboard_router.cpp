// Router of a motherboard: clock FPGAs whose link is down and site ports that reach nothing are
// absent from its presence bits.
#include "emu/comm_fpga.h"
#include "emu/fpga_module.h"
#include "emu/motherboard.h"
#include "quelt/msg.h"

namespace vemu {

Outcome MotherboardRouter::handle(const Message& in, std::vector<Message>& replies) {
    const Outcome o = Router::handle(in, replies);
    if (o != Outcome::handled || quelt_header_get_cmd(&in.header) != QUELT_CMD_IDENTIFY) return o;
    std::vector<uint64_t>& answer = replies.back().payload;
    for (unsigned p = 0; p < ports(); ++p) {
        auto* clock = dynamic_cast<ClockFpga*>(child(static_cast<uint8_t>(p)));
        auto* site = dynamic_cast<CommFpgaSite*>(child(static_cast<uint8_t>(p)));
        auto* config = dynamic_cast<SiteConfigIf*>(child(static_cast<uint8_t>(p)));
        if ((clock && !clock->reachable()) || (site && !site->present()) ||
            (config && !config->present()))
            answer[2 + p / 64] &= ~(uint64_t{1} << (p % 64));
    }
    return o;
}

}  // namespace vemu
