// JTAG module model: identify information and routing commands.
#include "emu/client_models.h"
#include "quelt/msg.h"

namespace vemu {

// fifo_depth fills bits 0–15 and fifo_width bits 16–31. Depth 512 with width 32 gives 0x200200.
Jtag::Jtag(uint16_t fifo_depth, uint16_t fifo_width, uint32_t id)
    : Module(kTypeJtag, id), info_(fifo_depth | (uint64_t{fifo_width} << 16)) {}

Outcome Jtag::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    if (cmd == QUELT_CMD_IDENTIFY) {
        replies.push_back(identify_reply(*this, quelt_header_get_tag(&in.header), {info_}));
        return Outcome::handled;
    }
    if (cmd != QUELT_CMD_JTAG_ROUTING) return Outcome::unknown_command;
    // A routing command is accepted only with exactly one payload word, and it gets no answer.
    return in.payload.size() == 1 ? Outcome::handled : Outcome::malformed;
}

}  // namespace vemu
