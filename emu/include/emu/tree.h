// The module tree of one emulated system. Thread-safe: every operation takes the tree's lock, so
// tests may inspect and change it while an emulator serves a connection.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "emu/encryption_model.h"
#include "emu/models.h"
#include "emu/types.h"

namespace vemu {

class EncryptionModule;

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

    // Puts an encryption module in front of the module at `addr` (a copy of it moves behind the
    // encryption module; nothing there: the encryption module stands alone). It then en- and
    // deciphers the traffic of everything at and below `addr` once a host configured it.
    Tree& add_encryption(const Addr& addr, const EncryptionSetup& setup = {});
    // State of the encryption module at `addr` (throws std::invalid_argument if there is none).
    EncryptionState encryption_state(const Addr& addr) const;

    // The link ends call these on every routed message: words from the host before they are
    // unrouted (the encryption modules on the way decipher them), and words to the host, in the
    // order they go on the link, before they are sent (enciphered as the modules on the way do).
    // Both take only the ciphers' own lock, never the tree's: a streaming model sends from its
    // own thread while the tree's lock may be held by a delivery waiting for that model. So a
    // tree that holds encryption modules must not change shape while a host is connected.
    void open_downstream(std::vector<uint64_t>& words);
    void seal_upstream(std::vector<uint64_t>& words);
    // Seals words as seal_upstream() does, `piece` words at a time, and calls sent(lo, hi) as
    // soon as words [lo, hi) are sealed, so a link end can write them while the next piece is
    // enciphered. Once sent() returns false the rest is sealed at once and sent() is not called
    // again. The ciphers' lock is held throughout (sent() must not block). Returns whether every
    // piece went to sent() and it took each.
    bool seal_upstream_in_pieces(std::vector<uint64_t>& words, size_t piece,
                                 const std::function<bool(size_t lo, size_t hi)>& sent);
    bool has_encryption() const { return has_encryption_; }

    // Register values of the regif at `addr` (throws std::invalid_argument if there is none).
    uint64_t regif_value(const Addr& addr, uint32_t reg) const;
    void set_regif_value(const Addr& addr, uint32_t reg, uint64_t value);
    // True when a module sits at `addr`.
    bool has_module(const Addr& addr) const;

    // Hands a message to the module at its address; appends the answers to `replies`. Every
    // answer comes from `in.addr`; their own addr is left as the module made it (empty), so that
    // answering copies no address.
    Outcome deliver(const Message& in, std::vector<Message>& replies);

    // Sends an unasked message from the module at an address to the host.
    using Sender = std::function<bool(const Addr&, uint64_t, std::vector<uint64_t>)>;
    // Gives every module (and every module added later) an emitter that sends through `send` as
    // that module; an empty `send` takes the emitters back, and once it returns no emitter
    // handed out before sends any more. Not copied with the tree. Call it without holding
    // anything that `send` needs.
    void set_sender(Sender send);

  private:
    Module* find(const Addr& addr) const;  // lock held
    std::vector<std::pair<EncryptionModule*, size_t>> encryption_path(std::vector<uint64_t>& words,
                                                                      bool open);  // lock held
    void attach(const Addr& addr, Module* m);  // lock held; `m` and the modules below it
    // Closed when the sender is taken back; an emitter sends only while its gate is open.
    struct Gate {
        std::mutex mu;
        bool open = true;
    };
    Sender send_;
    std::shared_ptr<Gate> gate_;
    mutable std::mutex mu_;
    // Guards the encryption modules' state; taken last, nothing is acquired under it.
    mutable std::mutex cipher_mu_;
    std::atomic<bool> has_encryption_{false};
    std::unique_ptr<Module> root_;
};

}  // namespace vemu
