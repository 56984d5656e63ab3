// The hardware module models. Each model answers the protocol of its module type as the
// hardware does; one model per source file in emu/src/.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "emu/types.h"

namespace vemu {

// Module types as the identify answer reports them.
enum : uint32_t { kTypeRouter = 0, kTypeRegif = 1 };

// Module ids the emulator reports unless told otherwise (hardware-side choice).
constexpr uint32_t kRouterId = 0x00000100;
constexpr uint32_t kRegifId = 0x00000101;

// One hardware module. `handle` gets a message addressed to this module (routing headers already
// taken off) and appends its answers, if any, to `replies` (header and payload; the caller adds
// the address and routing headers).
class Router;
class EncryptionModule;

class Module {
  public:
    Module(uint32_t type, uint32_t id) : type_(type), id_(id) {}
    virtual ~Module() = default;
    virtual std::unique_ptr<Module> clone() const = 0;
    virtual Outcome handle(const Message& in, std::vector<Message>& replies) = 0;

    uint32_t type() const { return type_; }
    uint32_t id() const { return id_; }
    // What the tree needs to know of a module on every message's way, without a type look-up.
    virtual Router* as_router() { return nullptr; }
    virtual EncryptionModule* as_encryption() { return nullptr; }

    // Sends one message (header, payload) from this module to the host on the model's own
    // initiative, routing headers added; false when no host is connected.
    using Emitter = std::function<bool(uint64_t header, std::vector<uint64_t> payload)>;
    // The tree hands every module its emitter when the emulator starts and an empty one when it
    // stops. Models that send unasked (streaming sources) keep it; the others ignore it. A model
    // must not call the emitter after it has been given the empty one.
    virtual void set_emitter(Emitter emit) { (void)emit; }

  protected:
    // Payload word 0 of an identify response: id in bits 0-31, type in bits 32-63.
    uint64_t identify_word0() const { return (uint64_t{type_} << 32) | id_; }

  private:
    uint32_t type_;
    uint32_t id_;
};

// Null-safe forms for the tree's walks.
inline Router* router_of(Module* m) {
    return m ? m->as_router() : nullptr;
}
inline EncryptionModule* encryption_of(Module* m) {
    return m ? m->as_encryption() : nullptr;
}

// Router (type 0): answers identify with the router identify information (port
// count, presence bits of ports 0..255); forwarding is done by the tree, which walks the
// children. Other commands addressed to the router itself are ignored.
class Router : public Module {
  public:
    explicit Router(unsigned ports = 8, uint32_t id = kRouterId);
    Router(const Router& other);
    std::unique_ptr<Module> clone() const override { return std::make_unique<Router>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    Router* as_router() override { return this; }

    unsigned ports() const { return ports_; }
    Module* child(uint8_t port) const;
    void set_child(uint8_t port, std::unique_ptr<Module> m);  // port < ports()
    std::array<uint64_t, 4> presence() const;

  private:
    unsigned ports_;
    std::map<uint8_t, std::unique_ptr<Module>> children_;
};

// Register interface (type 1): `count` registers (1..65,536) of `width` bits (8, 16,
// 32 or 64), all 0 at start. Read (0x20), write without (0x21) and with acknowledgement (0x22),
// identify (0x02). Registers at or beyond `count` read as 0 and ignore writes.
class Regif : public Module {
  public:
    Regif(unsigned width_bits, uint32_t count, uint32_t id = kRegifId);
    std::unique_ptr<Module> clone() const override { return std::make_unique<Regif>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;

    unsigned width() const { return width_; }
    uint32_t count() const { return static_cast<uint32_t>(regs_.size()); }
    uint64_t value(uint32_t reg) const { return reg < regs_.size() ? regs_[reg] : 0; }
    void set_value(uint32_t reg, uint64_t v);

  private:
    // Registers first .. first + range - 1 packed into `out` (zeroed, long enough).
    void pack(uint32_t first, uint32_t range, uint64_t* out) const;
    // log2 of the registers in one data word.
    unsigned lane_shift() const {
        return width_ == 64 ? 0 : width_ == 32 ? 1 : width_ == 16 ? 2 : 3;
    }
    unsigned width_;
    std::vector<uint64_t> regs_;
};

}  // namespace vemu
