// What the link's receive thread does for the hub: each message to the program it is owed, or
// to every program, or counted as dropped; a failing link told to every program.
#include <cstdio>

#include "backends/hub_protocol.h"
#include "log.h"
#include "quelt/msg.h"
#include "quelt/status.h"
#include "server.h"

namespace hub {
using quelt::hub::Frame;

void Server::on_message(const quelt_addr_t* src, const quelt_msg* routed, uint32_t total) {
    const uint8_t cmd = quelt_header_get_cmd(routed + src[0]);
    const uint64_t head = quelt::hub::frame_word(Frame::data, total);
    std::unique_lock<std::mutex> lock(lock_);
    const auto now = Clock::now();
    const Delivery d = routing_.answer(src, cmd, now);
    lock_holds_.answered(d.kind == Send::one ? d.to : 0, src, routed + src[0], total - src[0], now);
    bool someone_waits = false;
    Client* claimed = nullptr;
    for (auto& [id, c] : clients_) {
        someone_waits = someone_waits || c->has_pending;
        const bool wanted = d.kind == Send::all || (d.kind == Send::one && d.to == id);
        if (!wanted || !c->greeted || c->stale || c->fd < 0) continue;
        if (d.kind == Send::one && claim_socket(*c))
            claimed = c.get();
        else
            queue_frame(*c, head, routed, total);
        ++c->messages_out;
        c->words_out += total;
    }
    send_made_answers(now);  // queued behind a claimed frame
    if (d.kind == Send::drop) {
        ++dropped_;
        log_info("answer 0x%02x from %s dropped: %s", cmd, quelt_addr_to_string(src), d.why);
    }
    // An answer may end a module's turn that a program waits for.
    if (someone_waits) wake();
    // Last: the program may run the moment it has its answer.
    if (claimed != nullptr) send_claimed(*claimed, head, routed, total, lock);
}

void Server::on_link_failed(quelt_status status) {
    std::lock_guard<std::mutex> lock(lock_);
    log_error("link failed: %s", quelt_status_name(status));
    link_failed_ = true;
    link_status_ = status;
    const uint64_t word = static_cast<uint64_t>(status);
    for (auto& [id, c] : clients_) {
        if (!c->greeted || c->stale || c->fd < 0) continue;
        queue_frame(*c, quelt::hub::frame_word(Frame::link_down, 1), &word, 1);
        c->stale = true;
    }
    wake();
}
}  // namespace hub
