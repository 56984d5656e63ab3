// A module that only answers identify, with fixed information; also the shared identify reply.
#include "emu/client_models.h"
#include "quelt/msg.h"

namespace vemu {

Message identify_reply(const Module& m, uint16_t tag, const std::vector<uint64_t>& info) {
    Message r;
    r.payload.push_back((uint64_t{m.type()} << 32) | m.id());
    r.payload.insert(r.payload.end(), info.begin(), info.end());
    r.header =
        quelt_header_create(QUELT_CMD_IDENTIFY, 0, static_cast<uint16_t>(r.payload.size()), tag);
    return r;
}

Outcome FixedIdentify::handle(const Message& in, std::vector<Message>& replies) {
    if (quelt_header_get_cmd(&in.header) != QUELT_CMD_IDENTIFY) return Outcome::unknown_command;
    replies.push_back(identify_reply(*this, quelt_header_get_tag(&in.header), info_));
    return Outcome::handled;
}

}  // namespace vemu
