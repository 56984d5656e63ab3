// A program's frames, applied in the order it sent them: a request or announcement for a module
// whose turn another program holds waits, and so does everything the program sent after it.
#include <cstdio>
#include <vector>

#include "backends/hub_protocol.h"
#include "log.h"
#include "quelt/msg.h"
#include "quelt/status.h"
#include "server.h"

namespace hub {
using quelt::hub::Frame;

void Server::serve_client(Client& c) {
    for (;;) {
        if (c.fd < 0 || c.closing) return;
        if (!c.has_pending) {
            c.pending = c.input.next();
            if (c.pending.kind == Item::none) return;
            std::lock_guard<std::mutex> lock(lock_);
            c.has_pending = true;
        }
        if (!apply(c, c.pending)) {
            c.pending.keep();  // the input is read again while it waits
            return;
        }
        c.input.recycle(std::move(c.pending.words));
        std::lock_guard<std::mutex> lock(lock_);
        c.has_pending = false;
    }
}

// False when the item must wait for its module's turn (or the program was cut off).
bool Server::apply(Client& c, Parsed& item) {
    if (item.kind == Item::garbage) {
        log_error("client %llu (pid %d) sent garbage (%s)", static_cast<unsigned long long>(c.id),
                  static_cast<int>(c.pid), item.error.c_str());
        std::lock_guard<std::mutex> lock(lock_);
        close_client(c, "disconnected");
        return false;
    }
    if (item.kind == Item::status_ask) {
        send_status(c);
        return true;
    }
    if (item.kind == Item::hello) {
        greet(c, item.count);
        return true;
    }
    if (!c.greeted) {
        item.kind = Item::garbage;
        item.error = "no hello first";
        return apply(c, item);
    }
    return forward(c, item);
}

bool Server::forward(Client& c, Parsed& item) {
    std::unique_lock<std::mutex> lock(lock_);
    if (c.stale) return true;  // the link it knew has failed; it has been told
    const auto now = Clock::now();
    switch (item.kind) {
        case Item::stream_on:
            routing_.stream_on(c.id, item.addr, item.data_cmd, item.flush_cmd);
            return true;
        case Item::stream_off:
            routing_.stream_off(c.id, item.addr, item.data_cmd);
            return true;
        case Item::announce:
            if (!routing_.may_use(c.id, item.addr, now)) return false;
            routing_.announced(c.id, item.addr, item.count, now);
            return true;
        case Item::message:
            break;
        default:
            return true;
    }
    if (!routing_.may_use(c.id, item.addr, now)) return false;
    routing_.sent(c.id, item.addr, now);
    ++c.messages_in;
    c.words_in += item.routed().size();
    // A lock request that would be granted while another program of this hub holds the lock is
    // answered here, as the module answers a denied one; its announced answer is counted off.
    if (std::vector<uint64_t> denial;
        lock_holds_.refuses(c.id, item.addr, item.routed(), now, &denial)) {
        routing_.answer(item.addr, QUELT_CMD_READ, now);
        routing_.hold_back(c.id, item.addr, std::move(denial));
        send_made_answers(now);
        return true;
    }
    lock.unlock();
    // Only this thread writes the link: requests go out in the order they were admitted.
    const std::span<const uint64_t> routed = item.routed();
    quelt_status s = link_.write(routed.data(), static_cast<uint32_t>(routed.size()));
    if (s != E_QUELT_OK) on_link_failed(s);
    return true;
}

void Server::send_made_answers(Clock::time_point now) {
    for (MadeAnswer& made : routing_.take_due(now)) {
        auto it = clients_.find(made.to);
        if (it == clients_.end()) continue;
        Client& c = *it->second;
        if (!c.greeted || c.stale || c.fd < 0) continue;
        const auto n = static_cast<uint32_t>(made.words.size());
        queue_frame(c, quelt::hub::frame_word(Frame::data, n), made.words.data(), n);
        ++c.messages_out;
        c.words_out += n;
    }
}

void Server::greet(Client& c, uint32_t version) {
    if (c.greeted || version != quelt::hub::kVersion) {
        Parsed bad;
        bad.kind = Item::garbage;
        bad.error = c.greeted ? "a second hello" : "unknown protocol version";
        apply(c, bad);
        return;
    }
    handle_link_failure();
    quelt_status status = E_QUELT_OK;
    if (!link_.is_open()) {
        status = link_.open();
        std::lock_guard<std::mutex> lock(lock_);
        if (status == E_QUELT_OK) {
            link_failed_ = false;
            routing_.reset();
            lock_holds_.reset();
            log_info("link open again");
        } else {
            log_error("cannot open the link again: %s", quelt_status_name(status));
        }
    }
    std::lock_guard<std::mutex> lock(lock_);
    const uint64_t word = static_cast<uint64_t>(status);
    queue_frame(c, quelt::hub::frame_word(Frame::welcome, 1), &word, 1);
    if (status == E_QUELT_OK) {
        c.greeted = true;
    } else {
        c.closing = true;  // leaves once it has the status
    }
}

void Server::send_status(Client& c) {
    std::string text = status_text(c.id);
    text.resize((text.size() + 8) / 8 * 8, '\0');
    std::lock_guard<std::mutex> lock(lock_);
    queue_frame(
        c, quelt::hub::frame_word(Frame::status_text, static_cast<uint32_t>(text.size() / 8)),
        reinterpret_cast<const uint64_t*>(text.data()), static_cast<uint32_t>(text.size() / 8));
    c.closing = true;
}

std::string Server::status_text(ClientId asking) {
    std::lock_guard<std::mutex> lock(lock_);
    char line[512];
    std::snprintf(line, sizeof(line), "hub %s: link %s, %zu clients, answers dropped %llu\n",
                  path_.c_str(), link_failed_ ? quelt_status_name(link_status_) : "up",
                  clients_.size() - 1, static_cast<unsigned long long>(dropped_));
    std::string text = line;
    for (auto& [id, c] : clients_) {
        if (id == asking) continue;
        std::snprintf(line, sizeof(line),
                      "client %llu pid %d: sent %llu messages (%llu words), received %llu "
                      "messages (%llu words)%s\n",
                      static_cast<unsigned long long>(id), static_cast<int>(c->pid),
                      static_cast<unsigned long long>(c->messages_in),
                      static_cast<unsigned long long>(c->words_in),
                      static_cast<unsigned long long>(c->messages_out),
                      static_cast<unsigned long long>(c->words_out),
                      c->has_pending ? ", waiting for a module's turn" : "");
        text += line;
    }
    return text;
}
}  // namespace hub
