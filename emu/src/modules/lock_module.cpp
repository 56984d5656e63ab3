// Lock module model: one hardware lock shared by every copy, freed by its time-out.
#include "emu/client_models.h"
#include "quelt/msg.h"

namespace vemu {
namespace {
// Answer words for a lock request.
constexpr uint64_t kGranted = 1;
constexpr uint64_t kDenied = 2;
}  // namespace

bool LockModule::State::held() {
    std::lock_guard<std::mutex> lock(mu);
    // An expired lock counts as free even though holder is still set.
    return holder != nullptr && std::chrono::steady_clock::now() < expires;
}

LockModule::LockModule(uint32_t id) : Module(kTypeLock, id) {}

// Lock held by the state's mutex.
uint64_t LockModule::request(uint64_t timeout_ms) {
    const auto now = std::chrono::steady_clock::now();
    state_->requested_timeouts.push_back(timeout_ms);
    // Scripted answers take precedence and leave the lock untouched, though the timeout is still
    // recorded.
    if (!state_->scripted_answers.empty()) {
        uint64_t answer = state_->scripted_answers.front();
        state_->scripted_answers.pop_front();
        return answer;
    }
    // The holder may renew before expiry. If copy A holds the lock until t+100, copy B asking at
    // t+50 is denied, while A asking at t+50 moves the expiry to t+50+timeout.
    const bool free = state_->holder == nullptr || now >= state_->expires;
    if (!free && state_->holder != this) return kDenied;
    state_->holder = this;
    state_->expires = now + std::chrono::milliseconds(timeout_ms);
    return kGranted;
}

Outcome LockModule::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const uint16_t tag = quelt_header_get_tag(&in.header);
    if (cmd == QUELT_CMD_IDENTIFY) {
        replies.push_back(identify_reply(*this, tag, {}));
        return Outcome::handled;
    }
    // Identify needs no lock state. Writes and reads share the lock with every copy.
    std::lock_guard<std::mutex> lock(state_->mu);
    if (cmd == QUELT_CMD_WRITE) {
        // A write releases the lock only for the copy that holds it and never answers.
        if (state_->holder == this) state_->holder = nullptr;
        return Outcome::handled;
    }
    if (cmd != QUELT_CMD_READ) return Outcome::unknown_command;
    if (in.payload.size() != 1) return Outcome::malformed;
    Message r;
    r.header = quelt_header_create(QUELT_CMD_READ, 0, 1, tag);
    // The timeout in milliseconds is the single payload word.
    r.payload.push_back(request(in.payload[0]));
    replies.push_back(std::move(r));
    return Outcome::handled;
}

}  // namespace vemu
