// MailboxQueue model: a queue of messages for the host, the messages it took, scripted busy
// answers.
#include "emu/client_models.h"
#include "quelt/msg.h"

namespace vemu {

void MailboxQueue::State::push_to_host(std::vector<uint64_t> words) {
    std::lock_guard<std::mutex> lock(mu);
    to_host.push_back(std::move(words));
}

// Scripted answers are used one per write, in the order given.
void MailboxQueue::State::script_acks(const std::vector<uint8_t>& params) {
    std::lock_guard<std::mutex> lock(mu);
    scripted_acks.insert(scripted_acks.end(), params.begin(), params.end());
}

std::vector<std::vector<uint64_t>> MailboxQueue::State::received() {
    std::lock_guard<std::mutex> lock(mu);
    return from_host;
}

MailboxQueue::MailboxQueue(uint16_t max_msg_size, uint32_t id)
    : Module(kTypeMailbox, id), max_msg_size_(max_msg_size) {}

Outcome MailboxQueue::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const uint16_t tag = quelt_header_get_tag(&in.header);
    // Identify is answered without touching the shared state.
    if (cmd == QUELT_CMD_IDENTIFY) {
        replies.push_back(identify_reply(*this, tag, {max_msg_size_}));
        return Outcome::handled;
    }
    std::lock_guard<std::mutex> lock(state_->mu);
    Message r;
    if (cmd == QUELT_CMD_READ) {
        // A read takes the oldest queued message. An empty queue gives a reply with an empty
        // payload and length 0.
        if (!state_->to_host.empty()) {
            r.payload = std::move(state_->to_host.front());
            state_->to_host.pop_front();
        }
        r.header =
            quelt_header_create(QUELT_CMD_READ, 0, static_cast<uint16_t>(r.payload.size()), tag);
    } else if (cmd == QUELT_CMD_WRITE) {
        uint8_t param = 0;
        if (!state_->scripted_acks.empty()) {
            param = state_->scripted_acks.front();
            state_->scripted_acks.pop_front();
        }
        // A nonzero scripted value refuses the write: the message is neither recorded nor passed
        // on, and the value goes back in the reply header. Zero accepts it.
        if (param == 0) {
            state_->from_host.push_back(in.payload);
            if (state_->behind)
                for (auto& m : state_->behind(in.payload)) state_->to_host.push_back(std::move(m));
        }
        r.header = quelt_header_create(QUELT_CMD_WRITE, param, 0, tag);
    } else {
        // Any other command gets no reply.
        return Outcome::unknown_command;
    }
    replies.push_back(std::move(r));
    return Outcome::handled;
}

}  // namespace vemu
