// Devzero model: a sink that identifies itself and takes every message without an answer.
#include "emu/client_models.h"
#include "quelt/msg.h"

namespace vemu {

Outcome Devzero::handle(const Message& in, std::vector<Message>& replies) {
    if (quelt_header_get_cmd(&in.header) == QUELT_CMD_IDENTIFY)
        replies.push_back(identify_reply(*this, quelt_header_get_tag(&in.header), {}));
    return Outcome::handled;
}

}  // namespace vemu
