// SelectMAP configuration interface model (type 3) of a Xilinx FPGA.
#include "emu/config_models.h"
#include "quelt/msg.h"

namespace vemu {
namespace {
// Only the swap pin exists (control bit 0). Data sent with it set is bit-reversed before the sync
// search.
ConfigPort::Pins selectmap_pins() {
    ConfigPort::Pins pins;
    pins.swap = 0x01;
    return pins;
}
}  // namespace

SelectMapPort::SelectMapPort(uint32_t id) : Module(kTypeSelectMap, id), port_(selectmap_pins()) {}

Outcome SelectMapPort::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const uint16_t tag = quelt_header_get_tag(&in.header);
    // The port state's lock is held for the whole message, including the shared port commands.
    std::lock_guard<std::mutex> lock(state_->mu);
    if (port_.handle(*this, *state_, in, replies)) return Outcome::handled;
    switch (cmd) {
        case 0x23:
            if (in.payload.size() != 1) return Outcome::malformed;
            // Stores the output word that the read command echoes back.
            state_->gpio_out = in.payload[0];
            return Outcome::handled;
        case 0x24:
            // Returns the set input value, or else the last output word written.
            replies.push_back(word_reply(0x24, tag, state_->gpio_in.value_or(state_->gpio_out)));
            return Outcome::handled;
        default:
            return Outcome::unknown_command;
    }
}

}  // namespace vemu
