// The routing rule of the hub; docs/hub.md states it with its cases.
#include "routing.h"

#include <algorithm>

#include "quelt/msg.h"

namespace hub {

// The first byte counts the bytes after it, so the key is exactly the address: addr[0] = 3 gives a
// 4-byte key.
std::string Routing::key(const quelt_addr_t* addr) {
    return std::string(reinterpret_cast<const char*>(addr), 1u + addr[0]);
}

// A turn is held while announced answers are awaited within kOwedLife of the last activity, or
// while unannounced requests wait within kQuietHold.
bool Routing::held(Turn& t, Clock::time_point now) const {
    if (t.owner == 0) return false;
    if (t.owed > 0) {
        if (now - t.last < kOwedLife) return true;
        t.owed = 0;  // never came: the module's turn passes on; a late one goes to the owner
    }
    return t.unannounced > 0 && now - t.last < kQuietHold;
}

bool Routing::may_use(ClientId c, const quelt_addr_t* addr, Clock::time_point now) {
    // operator[] creates an empty Turn for a module seen for the first time.
    Turn& t = turns_[key(addr)];
    // The owner goes on while its turn is held, even when others are waiting.
    if (t.owner == c && held(t, now)) return true;
    const bool queued = std::find(t.waiting.begin(), t.waiting.end(), c) != t.waiting.end();
    // Another program must wait while the turn is held or while someone else is first in the
    // queue; it is queued only once.
    if (held(t, now) || (!t.waiting.empty() && t.waiting.front() != c)) {
        if (!queued) t.waiting.push_back(c);
        return false;
    }
    if (queued) t.waiting.pop_front();
    // A new owner starts with zero counts; an owner taking its lapsed turn again keeps them.
    if (t.owner != c) {
        t.owner = c;
        t.owed = 0;
        t.unannounced = 0;
    }
    return true;
}

void Routing::announced(ClientId c, const quelt_addr_t* addr, uint32_t count,
                        Clock::time_point now) {
    Turn& t = turns_[key(addr)];
    t.owner = c;
    t.owed += count;
    t.last = now;
}

void Routing::sent(ClientId c, const quelt_addr_t* addr, Clock::time_point now) {
    Turn& t = turns_[key(addr)];
    t.owner = c;
    // Requests made while announced answers are owed are covered by that announcement and are not
    // counted as unannounced.
    if (t.owed == 0) ++t.unannounced;
    t.last = now;
}

Delivery Routing::answer(const quelt_addr_t* addr, uint8_t cmd, Clock::time_point now) {
    // Error messages go to every program and change no turn's counts.
    if (cmd == QUELT_CMD_ERROR_MSG) return {Send::all, 0, ""};
    const std::string k = key(addr);
    // Stream data and flush answers go to the stream's owner without touching the turn; when
    // several streams match, the first in the list wins.
    for (const Stream& s : streams_)
        if (s.addr == k && (s.data_cmd == cmd || s.flush_cmd == cmd))
            return {Send::one, s.owner, ""};
    auto it = turns_.find(k);
    if (it == turns_.end() || it->second.owner == 0) return {Send::drop, 0, "nobody asked for it"};
    Turn& t = it->second;
    ++t.answers;
    // An answer settles an announced one first, then an unannounced one.
    if (t.owed > 0)
        --t.owed;
    else if (t.unannounced > 0)
        --t.unannounced;
    t.last = now;
    // An answer for a program that has left is still counted, so the turn passes on once its
    // answers have come.
    if (!connected(t.owner)) return {Send::drop, t.owner, "its program has gone"};
    return {Send::one, t.owner, ""};
}

void Routing::hold_back(ClientId c, const quelt_addr_t* addr, std::vector<uint64_t> words) {
    Turn& t = turns_[key(addr)];
    // The answer is due once every answer outstanding now has arrived: with answers = 5, owed = 2
    // and unannounced = 1, after is 8.
    t.made.push_back({c, t.answers + t.owed + t.unannounced, std::move(words)});
    ++held_back_;
}

std::vector<MadeAnswer> Routing::take_due(Clock::time_point now) {
    std::vector<MadeAnswer> due;
    if (held_back_ == 0) return due;
    for (auto& [k, t] : turns_) {
        // Entries leave in order, each when its count is reached or when the turn is no longer
        // held; the first entry not yet due keeps the ones behind it waiting.
        while (!t.made.empty() && (t.made.front().after <= t.answers || !held(t, now))) {
            due.push_back(std::move(t.made.front()));
            t.made.pop_front();
            --held_back_;
        }
    }
    return due;
}

void Routing::stream_on(ClientId c, const quelt_addr_t* addr, uint8_t data_cmd, uint8_t flush_cmd) {
    // Removing first means a second stream_on for the same program, address and data command
    // replaces the first instead of adding a duplicate.
    stream_off(c, addr, data_cmd);
    streams_.push_back({c, key(addr), data_cmd, flush_cmd});
}

void Routing::stream_off(ClientId c, const quelt_addr_t* addr, uint8_t data_cmd) {
    const std::string k = key(addr);
    std::erase_if(streams_, [&](const Stream& s) {
        return s.owner == c && s.addr == k && s.data_cmd == data_cmd;
    });
}

void Routing::client_came(ClientId c) {
    clients_.push_back(c);
}

bool Routing::connected(ClientId c) const {
    return std::find(clients_.begin(), clients_.end(), c) != clients_.end();
}

void Routing::client_gone(ClientId c) {
    std::erase(clients_, c);
    std::erase_if(streams_, [&](const Stream& s) { return s.owner == c; });
    for (auto& [k, t] : turns_) {
        std::erase(t.waiting, c);
        // erase_if returns how many it removed, which keeps held_back_ equal to the number of
        // entries still in the turns.
        held_back_ -= std::erase_if(t.made, [&](const MadeAnswer& m) { return m.to == c; });
    }
}

void Routing::reset() {
    // Streams and the list of connected programs survive a reopened link; only the turns and the
    // answers held back are dropped.
    turns_.clear();
    held_back_ = 0;
}

Clock::time_point Routing::next_change() const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [k, t] : turns_) {
        // Only a turn that someone waits on, or that holds answers made by the hub, needs the loop
        // to wake when it lapses.
        if (t.owner == 0 || (t.waiting.empty() && t.made.empty())) continue;
        if (t.owed > 0)
            next = std::min(next, t.last + kOwedLife);
        else if (t.unannounced > 0)
            next = std::min(next, t.last + kQuietHold);
    }
    return next;
}
}  // namespace hub
