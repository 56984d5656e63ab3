// The module tree: building it and delivering messages down the routers.
#include "emu/tree.h"

#include <algorithm>
#include <stdexcept>

#include "modules/encryption_module.h"
#include "quelt/msg.h"

namespace vemu {

// The root is a router with root_ports ports and no sender; modules get emitters only once
// set_sender is called.
Tree::Tree(unsigned root_ports) : root_(std::make_unique<Router>(root_ports)) {}

// A router at {1} with a register interface at {1,0}: 64-bit registers, 0x10000 of them.
Tree Tree::default_tree() {
    Tree t;
    t.add_router({1});
    t.add_regif({1, 0}, 64, 0x10000);
    return t;
}

// Only the modules and the encryption flag are copied. The new tree has no sender or gate until
// set_sender is called.
Tree::Tree(const Tree& other) {
    std::lock_guard lock(other.mu_);
    root_ = other.root_ ? other.root_->clone() : nullptr;
    has_encryption_ = other.has_encryption_.load();
}

// The clone is made under other's lock alone, so this tree and the other are never locked
// together.
Tree& Tree::operator=(const Tree& other) {
    if (this == &other) return *this;
    std::unique_ptr<Module> copy;
    {
        std::lock_guard lock(other.mu_);
        copy = other.root_ ? other.root_->clone() : nullptr;
    }
    std::lock_guard lock(mu_);
    root_ = std::move(copy);
    has_encryption_ = other.has_encryption_.load();
    return *this;
}

// Takes no lock; callers hold mu_. Each step looks through encryption wrappers to the router
// behind them. A step through a module that is not a router, or through an empty port, gives
// nullptr. An empty address gives the root.
Module* Tree::find(const Addr& addr) const {
    Module* m = root_.get();
    for (uint8_t port : addr) {
        auto* r = router_of(behind_encryption(m));
        if (!r) return nullptr;
        m = r->child(port);
    }
    return m;
}

// An empty address replaces the root itself. Otherwise the parent must be a router with the port,
// or std::invalid_argument is thrown. With a sender set, the new module and everything below it
// get emitters.
Tree& Tree::add(const Addr& addr, std::unique_ptr<Module> m) {
    std::lock_guard lock(mu_);
    if (addr.empty()) {
        root_ = std::move(m);
        if (send_) attach(addr, root_.get());
        return *this;
    }
    Addr parent_addr(addr.begin(), addr.end() - 1);
    auto* parent = router_of(behind_encryption(find(parent_addr)));
    if (!parent)
        throw std::invalid_argument("no router at " + addr_to_string(parent_addr) +
                                    " to hold a module at " + addr_to_string(addr));
    if (addr.back() >= parent->ports())
        throw std::invalid_argument("router at " + addr_to_string(parent_addr) + " has no port " +
                                    std::to_string(addr.back()));
    Module* placed = m.get();
    parent->set_child(addr.back(), std::move(m));
    if (send_) attach(addr, placed);
    return *this;
}

// Each emitter holds its module's address and the gate in use now, and it sends only while that
// gate is open. The walk then goes down through router children to attach the whole subtree.
// Without a sender the emitters are empty.
void Tree::attach(const Addr& addr, Module* m) {
    Module::Emitter emit;
    if (send_)
        emit = [send = send_, gate = gate_, addr](uint64_t header, std::vector<uint64_t> payload) {
            std::lock_guard<std::mutex> lock(gate->mu);
            return gate->open && send(addr, header, std::move(payload));
        };
    m->set_emitter(std::move(emit));
    auto* r = router_of(behind_encryption(m));
    if (!r) return;
    Addr below = addr;
    below.push_back(0);
    for (unsigned port = 0; port < r->ports(); ++port) {
        below.back() = static_cast<uint8_t>(port);
        if (Module* child = r->child(below.back())) attach(below, child);
    }
}

// Each new sender gets a new gate, and the old gate is closed. Emitters attached earlier then
// return false instead of going to the old sender.
void Tree::set_sender(Sender send) {
    std::shared_ptr<Gate> old;
    {
        std::lock_guard lock(mu_);
        old = std::move(gate_);
        send_ = std::move(send);
        if (send_) gate_ = std::make_shared<Gate>();
        if (root_) attach({}, root_.get());
    }
    // Outside the tree's lock: a send in flight may need that lock before it lets go of the gate.
    if (old) {
        std::lock_guard<std::mutex> lock(old->mu);
        old->open = false;
    }
}

Tree& Tree::add_router(const Addr& addr, unsigned ports, uint32_t id) {
    return add(addr, std::make_unique<Router>(ports, id));
}

Tree& Tree::add_regif(const Addr& addr, unsigned width_bits, uint32_t count, uint32_t id) {
    return add(addr, std::make_unique<Regif>(width_bits, count, id));
}

// Looks through an encryption wrapper. Anything else that is not a Regif throws
// std::invalid_argument.
static Regif* as_regif(Module* m, const Addr& addr) {
    auto* r = dynamic_cast<Regif*>(behind_encryption(m));
    if (!r) throw std::invalid_argument("no register interface at " + addr_to_string(addr));
    return r;
}

uint64_t Tree::regif_value(const Addr& addr, uint32_t reg) const {
    std::lock_guard lock(mu_);
    return as_regif(find(addr), addr)->value(reg);
}

void Tree::set_regif_value(const Addr& addr, uint32_t reg, uint64_t value) {
    std::lock_guard lock(mu_);
    as_regif(find(addr), addr)->set_value(reg, value);
}

bool Tree::has_module(const Addr& addr) const {
    std::lock_guard lock(mu_);
    return find(addr) != nullptr;
}

// Messages that are not encryption commands pass through every wrapper to the module inside. An
// encryption command is handled by the outermost wrapper at the address, under cipher_mu_, and its
// replies are added to the caller's.
Outcome Tree::deliver(const Message& in, std::vector<Message>& replies) {
    std::lock_guard lock(mu_);
    Module* m = find(in.addr);
    // An encryption module takes its own messages and hands the others to what is behind it.
    const bool own = quelt_header_get_cmd(&in.header) == QUELT_CMD_ENCRYPTION;
    while (auto* e = encryption_of(m)) {
        if (!own) {
            m = e->inner();
            continue;
        }
        std::vector<Message> answers;
        Outcome o;
        {
            std::lock_guard cipher_lock(cipher_mu_);
            o = e->handle(in, answers);
        }
        for (Message& a : answers) replies.push_back(std::move(a));
        return o;
    }
    if (!m) return Outcome::no_module;
    return m->handle(in, replies);
}

// The module already at addr is cloned and put inside the new wrapper, which then takes its place;
// with no module there, the wrapper gets an empty inner.
Tree& Tree::add_encryption(const Addr& addr, const EncryptionSetup& setup) {
    std::unique_ptr<Module> inner;
    {
        std::lock_guard lock(mu_);
        if (Module* there = find(addr)) inner = there->clone();
    }
    add(addr, std::make_unique<EncryptionModule>(setup, std::move(inner)));
    has_encryption_ = true;
    return *this;
}

EncryptionState Tree::encryption_state(const Addr& addr) const {
    std::lock_guard lock(mu_);
    auto* e = encryption_of(find(addr));
    if (!e) throw std::invalid_argument("no encryption module at " + addr_to_string(addr));
    std::lock_guard cipher_lock(cipher_mu_);
    return e->state();
}

// The encryption modules a routed message passes between the root and its address, outermost
// first, each with the index of the first word that reaches it. With `open`, each one deciphers
// the words behind that one as the walk passes it, so the next routing header can be read.
std::vector<std::pair<EncryptionModule*, size_t>> Tree::encryption_path(
    std::vector<uint64_t>& words, bool open) {
    std::vector<std::pair<EncryptionModule*, size_t>> path;
    Module* m = root_.get();
    for (size_t k = 0; m && k < words.size(); ++k) {
        while (auto* e = encryption_of(m)) {
            if (open) e->open_downstream(&words[k], words.size() - k);
            path.emplace_back(e, k);
            m = e->inner();
        }
        auto* r = router_of(m);
        const uint64_t w = words[k];
        if (!r || !quelt_header_is_valid(w) || quelt_header_get_cmd(&w) != QUELT_CMD_ROUTE) break;
        m = r->child(quelt_header_get_param(&w));
    }
    return path;
}

// Trees that never had add_encryption skip the cipher lock and the walk.
void Tree::open_downstream(std::vector<uint64_t>& words) {
    if (!has_encryption_) return;
    std::lock_guard lock(cipher_mu_);
    encryption_path(words, true);
}

void Tree::seal_upstream(std::vector<uint64_t>& words) {
    if (!has_encryption_) return;
    std::lock_guard lock(cipher_mu_);
    auto path = encryption_path(words, false);
    // The module nearest the source enciphers first; the outer ones cipher over its output.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        it->first->seal_upstream(&words[it->second], words.size() - it->second);
}

// Words [lo, hi) are sealed one piece at a time, just before each piece is sent. Each module seals
// only words after its own first word, innermost first. With piece 4 and 10 words, the spans are
// [0,4), [4,8) and [8,10). If a send fails, the rest is sealed before returning false, so words
// ends fully sealed.
bool Tree::seal_upstream_in_pieces(std::vector<uint64_t>& words, size_t piece,
                                   const std::function<bool(size_t lo, size_t hi)>& sent) {
    std::lock_guard lock(cipher_mu_);
    auto path = encryption_path(words, false);
    // Each module decides on the first word that reaches it while all are still clear (the
    // headers of the inner ones are enciphered by the outer ones with the first piece).
    std::vector<bool> on;
    for (auto& [module, first] : path)
        on.push_back(module->seals(words[first], words.size() - first));
    auto seal = [&](size_t lo, size_t hi) {
        for (size_t i = path.size(); i-- > 0;) {
            const size_t from = std::max(lo, path[i].second + 1);
            if (on[i] && from < hi) path[i].first->seal_span(&words[from], hi - from);
        }
    };
    for (size_t lo = 0; lo < words.size(); lo += piece) {
        const size_t hi = std::min(words.size(), lo + piece);
        seal(lo, hi);
        if (!sent(lo, hi)) {
            seal(hi, words.size());
            return false;
        }
    }
    return true;
}

}  // namespace vemu
