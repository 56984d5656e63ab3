// Who of the hub's programs holds each lock module's lock (see lock_arbiter.h).
#include "lock_arbiter.h"

#include "quelt/identify.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace hub {
namespace {
// The payload word of a lock module's read answer: answered() records a holder only when it sees
// kGranted, and refuses() writes kDenied into the denial it builds.
constexpr uint64_t kGranted = 1;
constexpr uint64_t kDenied = 2;
}  // namespace

void LockArbiter::answered(ClientId to, const quelt_addr_t* addr, const quelt_msg* msg,
                           uint32_t words, Clock::time_point now) {
    // The identify check and the grant check both read msg[1], so an answer needs the header and
    // at least one payload word.
    if (words < 2) return;
    const uint8_t cmd = quelt_header_get_cmd(msg);
    if (cmd == QUELT_CMD_IDENTIFY) {
        // try_emplace keeps an existing Hold, so a repeated identify answer does not clear a
        // holder.
        if ((msg[1] >> 32) == QUELT_MODULE_LOCK) locks_.try_emplace(Routing::key(addr));
        return;
    }
    auto it = locks_.find(Routing::key(addr));
    // A grant counts only from a module learned through identify, and only when it went to a
    // program (`to` is not 0).
    if (it == locks_.end() || cmd != QUELT_CMD_READ || msg[1] != kGranted || to == 0) return;
    it->second.holder = to;
    // The hold lasts the time-out that refuses() saved from the request: asked_ms 500 with the
    // grant at time T gives until = T + 500 ms.
    it->second.until = now + std::chrono::milliseconds(it->second.asked_ms);
}

bool LockArbiter::refuses(ClientId c, const quelt_addr_t* addr, std::span<const uint64_t> routed,
                          Clock::time_point now, std::vector<uint64_t>* answer) {
    auto it = locks_.find(Routing::key(addr));
    if (it == locks_.end()) return false;
    quelt_addr_t parsed[QUELT_ADDR_SIZE];
    const quelt_msg* msg = nullptr;
    uint32_t words = 0;
    // A message that does not parse is let through, not refused.
    if (quelt_message_parse(routed.data(), static_cast<uint32_t>(routed.size()), parsed, &msg,
                            &words) != E_QUELT_OK)
        return false;
    Hold& hold = it->second;
    const uint8_t cmd = quelt_header_get_cmd(msg);
    if (cmd == QUELT_CMD_WRITE || cmd == QUELT_CMD_WRITE_ACK) {
        if (hold.holder == c) hold.holder = 0;
        return false;
    }
    if (cmd != QUELT_CMD_READ || words != 2) return false;
    // It is denied only while another program holds the lock and its time is not yet up.
    if (hold.holder != 0 && hold.holder != c && now < hold.until) {
        // The module's own answer to a request has the request's header and address.
        answer->assign(routed.begin(), routed.end());
        // Since words is 2, the last routed word is the request's one payload word; replacing it
        // with kDenied makes the denial.
        answer->back() = kDenied;
        return true;
    }
    // Only one pending time-out is kept, so a second request before the answer overwrites it.
    hold.asked_ms = msg[1];
    return false;
}

void LockArbiter::client_gone(ClientId c) {
    for (auto& [key, hold] : locks_)
        if (hold.holder == c) hold.holder = 0;
}
}  // namespace hub
