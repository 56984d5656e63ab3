// The module tree of one emulated system. Thread-safe: every operation takes the tree's lock, so
// tests may inspect and change it while an emulator serves a connection.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "emu/models.h"
#include "emu/types.h"

namespace vemu {

class Tree {
public:
    // A root router of `root_ports` ports and nothing below it.
    explicit Tree(unsigned root_ports = 8);
    // The built-in system: root router; at root port 1 a router whose port 0 holds a 64-bit
    // register interface of 0x10000 registers (the user design's regif at 01-00).
    static Tree default_tree();

    Tree(const Tree& other);
    Tree& operator=(const Tree& other);

    // Puts a module at `addr`, replacing what was there (and everything below it). The parent
    // must be a router with a port of that number; an empty address replaces the root. Throws
    // std::invalid_argument otherwise. Return *this so calls chain.
    Tree& add(const Addr& addr, std::unique_ptr<Module> m);
    Tree& add_router(const Addr& addr, unsigned ports = 8, uint32_t id = kRouterId);
    Tree& add_regif(const Addr& addr, unsigned width_bits, uint32_t count, uint32_t id = kRegifId);

    // Register values of the regif at `addr` (throws std::invalid_argument if there is none).
    uint64_t regif_value(const Addr& addr, uint32_t reg) const;
    void set_regif_value(const Addr& addr, uint32_t reg, uint64_t value);
    // True when a module sits at `addr`.
    bool has_module(const Addr& addr) const;

    // Hands a message to the module at its address; appends the answers (with their sender
    // address filled in) to `replies`.
    Outcome deliver(const Message& in, std::vector<Message>& replies);

    // Sends an unasked message from the module at an address to the host.
    using Sender = std::function<bool(const Addr&, uint64_t, std::vector<uint64_t>)>;
    // Gives every module (and every module added later) an emitter that sends through `send` as
    // that module; an empty `send` takes the emitters back. Not copied with the tree.
    void set_sender(Sender send);

private:
    Module* find(const Addr& addr) const;      // lock held
    void attach(const Addr& addr, Module* m);  // lock held; `m` and the modules below it
    Sender send_;
    mutable std::mutex mu_;
    std::unique_ptr<Module> root_;
};

}  // namespace vemu
