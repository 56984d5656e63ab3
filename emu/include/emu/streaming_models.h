// Models of the modules behind the host's streaming and bus clients: the upstream interface,
// which sends data to the host on its own, and the AXI master with a memory behind it. As in
// client_models.h, what tests set and look at lives in a state object that copies of a model
// share, so a test keeps it while the emulator works on its own copy of the tree.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "emu/models.h"

namespace vemu {

enum : uint32_t { kTypeAxiMaster = 6, kTypeUpstreamIf = 7 };
constexpr uint32_t kAxiMasterId = 0x00000106;
constexpr uint32_t kUpstreamIfId = 0x00000107;

// Upstream interface (type 7): settings query (0x20, answered with the settings word), control
// (0x21: enable, max/min message size, blocking), credits (0x24, versions 3 and 4). Once enabled
// it streams its source sequence as data messages (0x22) of at most the max size, and at least
// the min size unless the sequence ends first, and ends the sequence with a flush message (0x23).
// Versions 3 and 4 with blocking set never send more words than the host has credited. The
// pump thread of the copy the emulator runs ends when the model is destroyed; replace a running
// model in a tree only while no host is connected.
class UpstreamIf : public Module {
  public:
    // The test data: word i of the sequence is `first` + i. The source produces
    // `words_per_second` words (0: all at once) from the moment the transfer is enabled.
    struct Source {
        uint64_t total_words = 0;
        uint64_t words_per_second = 0;
        uint64_t first = 0;
    };
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        Source source;
        // As the host last set them.
        bool enabled = false;
        uint16_t max_size = 1;
        uint16_t min_size = 1;
        bool blocking = false;
        // Words the host has credited and the module has not yet sent.
        uint64_t credits = 0;
        // Progress of the sequence and what the host sent.
        uint64_t sent_words = 0;
        uint64_t data_messages = 0;
        bool flush_sent = false;
        // The source's clock: words produced = rate_base + rate * (time since enabled_at).
        std::chrono::steady_clock::time_point enabled_at{};
        uint64_t rate_base = 0;
        std::vector<uint64_t> credit_messages;
        std::vector<uint64_t> control_words;
        // Replaces the sequence and starts it from its first word.
        void set_source(const Source& s);
        // Waits until the whole sequence (and its flush) has been sent; false on time-out.
        bool wait_sent(int timeout_ms);
    };
    // `version` 1..15 as the settings word reports it (the host accepts 1..4); `fifo_exp` is the
    // hardware FIFO exponent of the settings word.
    UpstreamIf(unsigned version, unsigned fifo_exp = 10, uint32_t id = kUpstreamIfId);
    UpstreamIf(const UpstreamIf& other);
    ~UpstreamIf() override;
    std::unique_ptr<Module> clone() const override { return std::make_unique<UpstreamIf>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    void set_emitter(Emitter emit) override;
    std::shared_ptr<State> state() const { return state_; }

  private:
    bool credit_gated() const;  // state lock held
    void pump();
    bool send_next(std::unique_lock<std::mutex>& lock);
    unsigned version_;
    unsigned fifo_exp_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    Emitter emit_;       // state lock
    bool stop_ = false;  // state lock
    std::thread pump_;
};

// AXI master (type 6) with a byte-addressed memory at addresses 0 .. size - 1. Identify
// information: address width, revision, data width, clock and reset flags. Control-set reads
// (0x31, parameter = channel) answer with parameter 0x10 | channel. Writes (0x32, and 0x33 with
// an acknowledgement carrying the status in the low four parameter bits) and reads (0x34, status
// in header bits 14-17) follow the burst type: fixed bursts stay on their first beat, wrapping
// bursts wrap at beats * beat size. A burst that leaves the memory answers status 3 and changes
// nothing; the error knob makes the next answers carry a chosen status.
class AxiMaster : public Module {
  public:
    struct Options {
        unsigned data_width = 64;
        unsigned addr_width = 32;
        uint16_t revision = 1;
        bool clock_running = true;
        bool reset_active = false;
        size_t memory_bytes = 1u << 20;
    };
    struct State {
        std::mutex mu;
        std::vector<uint8_t> memory;
        // The two words of the write (0) and read (1) control sets, as the answer carries them.
        std::array<std::array<uint64_t, 2>, 2> ctrl{};
        // The next `error_answers` acknowledgements and read answers carry `error_status`.
        unsigned error_answers = 0;
        uint8_t error_status = 2;
        void fail_next(unsigned answers, uint8_t status);
        // Sets AxSIZE (bits 0-15 of the first word) of a channel.
        void set_axsize(unsigned channel, uint16_t axsize);
    };
    explicit AxiMaster(const Options& options, uint32_t id = kAxiMasterId);
    AxiMaster() : AxiMaster(Options{}) {}
    std::unique_ptr<Module> clone() const override { return std::make_unique<AxiMaster>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    std::shared_ptr<State> state() const { return state_; }

  private:
    Outcome write(const Message& in, std::vector<Message>& replies);
    Outcome read(const Message& in, std::vector<Message>& replies);
    uint8_t answer_status(uint8_t own);  // state lock held
    uint64_t info_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vemu
