// Router model: identify answer with port count and presence bits.
#include <stdexcept>

#include "emu/models.h"
#include "quelt/msg.h"

namespace vemu {

// The port numbers are uint8_t, so 256 ports (0..255) is the most a router can have.
Router::Router(unsigned ports, uint32_t id) : Module(kTypeRouter, id), ports_(ports) {
    if (ports == 0 || ports > 256) throw std::invalid_argument("router port count must be 1..256");
}

// The copy is deep: each child is cloned, so the two routers share no modules.
Router::Router(const Router& other) : Module(other), ports_(other.ports_) {
    for (const auto& [port, m] : other.children_) children_[port] = m->clone();
}

Module* Router::child(uint8_t port) const {
    auto it = children_.find(port);
    return it == children_.end() ? nullptr : it->second.get();
}

void Router::set_child(uint8_t port, std::unique_ptr<Module> m) {
    if (port >= ports_) throw std::invalid_argument("router has no such port");
    children_[port] = std::move(m);
}

// There are 256 presence bits in four words. Port 70, for example, sets bit 6 of word 1.
std::array<uint64_t, 4> Router::presence() const {
    std::array<uint64_t, 4> bits{};
    for (const auto& [port, m] : children_) bits[port / 64] |= uint64_t{1} << (port % 64);
    return bits;
}

// Only IDENTIFY is answered. The reply echoes the request's tag and has length 6: the identify
// word, the port count and the four presence words.
Outcome Router::handle(const Message& in, std::vector<Message>& replies) {
    if (quelt_header_get_cmd(&in.header) != QUELT_CMD_IDENTIFY) return Outcome::unknown_command;
    const uint16_t tag = quelt_header_get_tag(&in.header);
    Message r;
    r.header = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 6, tag);
    r.payload.push_back(identify_word0());
    r.payload.push_back(ports_);
    for (uint64_t w : presence()) r.payload.push_back(w);
    replies.push_back(std::move(r));
    return Outcome::handled;
}

}  // namespace vemu
