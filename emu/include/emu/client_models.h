// Models of the modules behind the host's mailbox, lock, JTAG and devzero clients, and a module
// with a fixed identify answer. Each keeps what tests look at in a state object that copies of
// the model share, so a test keeps the state while the emulator works on its own copy of the
// tree, and two emulators built from one tree share one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "emu/models.h"

namespace vemu {

enum : uint32_t {
    kTypeMailbox = 4,
    kTypeDevzero = 5,
    kTypeJtag = 10,
    kTypeLock = 11,
    kTypeFaultyConnection = 0xD15C0
};
constexpr uint32_t kMailboxId = 0x00000104;
constexpr uint32_t kDevzeroId = 0x00000105;
constexpr uint32_t kJtagId = 0x0000010A;
constexpr uint32_t kLockId = 0x0000010B;

// Identify answer of `m` carrying `info` behind payload word 0.
Message identify_reply(const Module& m, uint16_t tag, const std::vector<uint64_t>& info);

// MailboxQueue (type 4): holds messages for the host (read, 0x20, hands out the oldest or an empty
// message) and takes messages from it (write, 0x21, acknowledged with parameter 0, or with the
// next scripted parameter: 1 = busy, which drops the message).
class MailboxQueue : public Module {
  public:
    struct State {
        std::mutex mu;
        std::deque<std::vector<uint64_t>> to_host;
        std::vector<std::vector<uint64_t>> from_host;
        std::deque<uint8_t> scripted_acks;
        // What sits behind the mailbox (a management controller's firmware, say): it gets each
        // message the mailbox accepts and returns the messages to queue for the host. Called with
        // `mu` held. Empty: accepted messages only collect in from_host.
        std::function<std::vector<std::vector<uint64_t>>(const std::vector<uint64_t>&)> behind;
        // Convenience for tests: queue a message for the host / script the next acks.
        void push_to_host(std::vector<uint64_t> words);
        void script_acks(const std::vector<uint8_t>& params);
        std::vector<std::vector<uint64_t>> received();
    };
    explicit MailboxQueue(uint16_t max_msg_size = 512, uint32_t id = kMailboxId);
    std::unique_ptr<Module> clone() const override { return std::make_unique<MailboxQueue>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    std::shared_ptr<State> state() const { return state_; }

  private:
    uint16_t max_msg_size_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Lock module (type 11): one lock shared by every copy of the model; each copy is one contender
// (one link). A request (0x20, payload: time-out in ms) is granted (1) when the lock is free,
// expired or already held by the asker, else denied (2); the grant expires after the time-out.
// A release (0x21) from the holder frees it. Scripted answer words replace the next answers.
class LockModule : public Module {
  public:
    struct State {
        std::mutex mu;
        const LockModule* holder = nullptr;
        std::chrono::steady_clock::time_point expires{};
        std::deque<uint64_t> scripted_answers;
        std::vector<uint64_t> requested_timeouts;
        bool held();
    };
    explicit LockModule(uint32_t id = kLockId);
    LockModule(const LockModule& other) = default;
    std::unique_ptr<Module> clone() const override { return std::make_unique<LockModule>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    std::shared_ptr<State> state() const { return state_; }

  private:
    uint64_t request(uint64_t timeout_ms);
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Devzero (type 5): identifies without information and swallows everything else.
class Devzero : public Module {
  public:
    explicit Devzero(uint32_t id = kDevzeroId) : Module(kTypeDevzero, id) {}
    std::unique_ptr<Module> clone() const override { return std::make_unique<Devzero>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
};

// JTAG module (type 10): identify information FIFO depth (bits 0-15) and width (16-31); takes
// routing commands (0x11, one payload word) without answering.
class Jtag : public Module {
  public:
    Jtag(uint16_t fifo_depth, uint16_t fifo_width, uint32_t id = kJtagId);
    std::unique_ptr<Module> clone() const override { return std::make_unique<Jtag>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;

  private:
    uint64_t info_;
};

// Any module type with a fixed identify answer and no other protocol: for the module table and
// for answers the other models never give (a faulty connection, over-long information).
class FixedIdentify : public Module {
  public:
    FixedIdentify(uint32_t type, uint32_t id, std::vector<uint64_t> info)
        : Module(type, id), info_(std::move(info)) {}
    std::unique_ptr<Module> clone() const override {
        return std::make_unique<FixedIdentify>(*this);
    }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;

  private:
    std::vector<uint64_t> info_;
};

}  // namespace vemu
