// The management controller of a motherboard: its firmware answering management packets, and
// the two ways the host reaches it - behind a mailbox (attach_to_mailbox), or on an SLT4-R3
// through a window of controller FPGA registers with the answers coming back through an upstream
// interface (HkController and HkUpstream, sharing one HkChannel).
//
// Packets: an 8-byte header of four little-endian 16-bit fields (msgtype, status, seq_number,
// mbox_len), then mbox_len payload bytes, in whole 64-bit words. Multi-part messages carry the
// number of packets still to come in seq_number.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emu/client_models.h"
#include "emu/models.h"
#include "emu/tree.h"

namespace vemu {

constexpr uint16_t kMgmtAck = 0x4000;
constexpr uint16_t kMgmtError = 0x8000;
constexpr uint16_t kMgmtPartBytes = 1024;
// Identify answer of the housekeeping upstream interface.
constexpr uint32_t kHkUpstreamType = 7;
constexpr uint32_t kHkUpstreamId = 0x00000107;

enum : uint16_t {
    kMsgEcho = 1,
    kMsgFwRevision = 5,
    kMsgP3v3Off = 8,
    kMsgP3v3On = 9,
    kMsgP3v3AuxOff = 10,
    kMsgP3v3AuxOn = 11,
    kMsgP12vOff = 41,
    kMsgP12vOn = 42,
    kMsgTempMonitor = 43
};

struct MgmtHeader {
    uint16_t msgtype = 0;
    uint16_t status = 0;
    uint16_t seq_number = 0;
    uint16_t mbox_len = 0;
};

// The words of one packet (payload zero-padded to the word boundary).
std::vector<uint64_t> mgmt_packet(const MgmtHeader& h, const std::vector<uint8_t>& payload);
// Splits words into header and payload; false when the words cannot hold the header or the
// mbox_len bytes it announces.
bool mgmt_parse(const std::vector<uint64_t>& words, MgmtHeader& h, std::vector<uint8_t>& payload);

// The firmware. Requests are dispatched by msgtype to a table of handlers, so further message
// types (I2C, IDPROM, scan) are added with set_handler. Thread-safe; copies of a tree share one
// firmware through the shared_ptr the models hold.
class MgmtFirmware {
  public:
    // The board as the firmware sees it; handlers change it under the firmware's lock.
    struct Board {
        std::string revision;
        bool p3v3 = false;
        bool p3v3_aux = false;
        std::map<uint16_t, bool> p12v;  // rail selector -> on
        std::vector<std::vector<uint8_t>> temp_monitor_requests;
    };
    struct Request {
        uint16_t msgtype = 0;
        std::vector<uint8_t> payload;
    };
    // An answer with `status` (kMgmtAck, or kMgmtError | kMgmtAck with a text) and its payload.
    struct Answer {
        uint16_t status = kMgmtAck;
        std::vector<uint8_t> payload;
    };
    // nullopt: the request is not answered.
    using Handler = std::function<std::optional<Answer>(Board&, const Request&)>;

    explicit MgmtFirmware(std::string revision = "vextrel_emu mgmt 1.0");

    void set_handler(uint16_t msgtype, Handler h);
    // The text the firmware-revision request answers with.
    void set_revision(std::string revision);
    // Takes one packet from the host; returns the packets of the answer (none while a
    // multi-part request is incomplete or when the type is not answered).
    std::vector<std::vector<uint64_t>> take(const std::vector<uint64_t>& packet);

    // --- knobs and inspection for tests ---
    // The next request of `msgtype` is answered with an error carrying `text`.
    void fail_next(uint16_t msgtype, const std::string& text);
    // The next request (any type) is answered with these packets verbatim.
    void script_next(std::vector<std::vector<uint64_t>> packets);
    // Payload bytes per part of multi-part answers (default 1,024).
    void set_part_bytes(uint16_t bytes);
    Board board();
    std::vector<Request> requests();
    // Forgets the record of requests (a long run that never queries it keeps it from growing).
    void clear_requests();

    static Answer error(const std::string& text);

  private:
    std::vector<std::vector<uint64_t>> answer(const Request& r);  // lock held
    std::vector<std::vector<uint64_t>> split(uint16_t msgtype, const Answer& a) const;

    std::mutex mu_;
    Board board_;
    std::map<uint16_t, Handler> handlers_;
    std::map<uint16_t, std::string> failures_;
    std::deque<std::vector<std::vector<uint64_t>>> scripted_;
    std::optional<Request> pending_;  // multi-part request being joined
    std::vector<Request> requests_;
    uint16_t part_bytes_ = kMgmtPartBytes;
};

// Puts `fw` behind a mailbox: every message the mailbox accepts goes to the firmware and the
// answer packets queue for the host.
void attach_to_mailbox(MailboxQueue::State& mailbox, std::shared_ptr<MgmtFirmware> fw);

// Puts the management controller of motherboard `index` (0-based) behind a mailbox at its port
// 14, with `fw` answering; returns the mailbox state for tests. The motherboard's router must be
// in the tree already (add_motherboard).
std::shared_ptr<MailboxQueue::State> add_mgmt_mailbox(Tree& tree, int index,
                                                      std::shared_ptr<MgmtFirmware> fw);

// What the SLT4-R3 controller and the housekeeping upstream interface share: the firmware and
// the answers waiting for the upstream interface to be enabled.
struct HkChannel {
    explicit HkChannel(std::shared_ptr<MgmtFirmware> f) : fw(std::move(f)) {}
    std::shared_ptr<MgmtFirmware> fw;
    std::mutex mu;
    bool enabled = false;
    std::vector<uint64_t> control_words;
    std::vector<uint64_t> credits;
    std::deque<std::vector<uint64_t>> waiting;  // answers not yet sent
    Module::Emitter emit;                       // the upstream interface's, while the emulator runs
    unsigned transfers = 0;                     // packets taken from the window
    // Sends the waiting answers when the upstream interface is enabled (lock held).
    void pump();
    unsigned transfer_count();
};

// SLT4-R3 controller FPGA register interface (16-bit registers) with the housekeeping window:
// writing 1 to register 10 hands the packet in registers 1024.. to the firmware. Register 7
// (previous packet still being taken) stays as a test sets it.
class HkController : public Regif {
  public:
    explicit HkController(std::shared_ptr<HkChannel> channel);
    std::unique_ptr<Module> clone() const override { return std::make_unique<HkController>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;

  private:
    void transfer();
    std::shared_ptr<HkChannel> channel_;
};

// The upstream interface (type 7) that carries the housekeeping answers: each answer packet goes
// out as one data message (0x22) followed by a flush (0x23) while the transfer is enabled.
class HkUpstream : public Module {
  public:
    explicit HkUpstream(std::shared_ptr<HkChannel> channel, unsigned version = 3);
    std::unique_ptr<Module> clone() const override { return std::make_unique<HkUpstream>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    void set_emitter(Emitter emit) override;

  private:
    std::shared_ptr<HkChannel> channel_;
    unsigned version_;
};

}  // namespace vemu
