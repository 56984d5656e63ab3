// The management controller's firmware: packet codec, joining multi-part requests, dispatch by
// message type, splitting long answers into parts, and the mailbox attachment.
#include "emu/mgmt_firmware.h"

#include <cstring>

#include "emu/motherboard.h"

namespace vemu {

namespace {

// Fields are little-endian, low byte first.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

// A packet is an 8-byte header of four 16-bit fields, then the payload, zero-padded to whole
// 64-bit words. For example, a 5-byte payload makes 13 bytes, which is 2 words. mbox_len is
// written as given in h.
std::vector<uint64_t> mgmt_packet(const MgmtHeader& h, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes(8 + payload.size());
    put16(&bytes[0], h.msgtype);
    put16(&bytes[2], h.status);
    put16(&bytes[4], h.seq_number);
    put16(&bytes[6], h.mbox_len);
    if (!payload.empty()) std::memcpy(&bytes[8], payload.data(), payload.size());
    std::vector<uint64_t> words((bytes.size() + 7) / 8, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

bool mgmt_parse(const std::vector<uint64_t>& words, MgmtHeader& h, std::vector<uint8_t>& payload) {
    // An empty packet fails before h is filled in.
    if (words.empty()) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(words.data());
    h = {get16(b), get16(b + 2), get16(b + 4), get16(b + 6)};
    // Fails when mbox_len asks for more bytes than the words hold. For example, two words allow at
    // most 8 payload bytes.
    if (8 + size_t{h.mbox_len} > words.size() * 8) return false;
    payload.assign(b + 8, b + 8 + h.mbox_len);
    return true;
}

MgmtFirmware::Answer MgmtFirmware::error(const std::string& text) {
    Answer a;
    // The status carries both the error flag and the ack flag. The text ends with a NUL byte.
    a.status = kMgmtError | kMgmtAck;
    a.payload.assign(text.begin(), text.end());
    a.payload.push_back(0);
    return a;
}

void MgmtFirmware::set_revision(std::string revision) {
    std::lock_guard lock(mu_);
    board_.revision = std::move(revision);
}

void MgmtFirmware::set_handler(uint16_t msgtype, Handler h) {
    std::lock_guard lock(mu_);
    handlers_[msgtype] = std::move(h);
}

void MgmtFirmware::fail_next(uint16_t msgtype, const std::string& text) {
    std::lock_guard lock(mu_);
    // Fails only the next request of this type, and a second call replaces the text.
    failures_[msgtype] = text;
}

void MgmtFirmware::script_next(std::vector<std::vector<uint64_t>> packets) {
    std::lock_guard lock(mu_);
    // Scripted answers are used one per completed request, whatever its type.
    scripted_.push_back(std::move(packets));
}

void MgmtFirmware::set_part_bytes(uint16_t bytes) {
    std::lock_guard lock(mu_);
    // Zero restores the default part size.
    part_bytes_ = bytes ? bytes : kMgmtPartBytes;
}

MgmtFirmware::Board MgmtFirmware::board() {
    std::lock_guard lock(mu_);
    return board_;
}

std::vector<MgmtFirmware::Request> MgmtFirmware::requests() {
    std::lock_guard lock(mu_);
    return requests_;
}

void MgmtFirmware::clear_requests() {
    std::lock_guard lock(mu_);
    requests_.clear();
    board_.temp_monitor_requests.clear();
}

// Rejoins multi-part requests. Each part's payload is appended to the pending request, which keeps
// the message type of its first part. Parts with a nonzero seq_number get no answer. The part with
// seq_number 0 completes the request, so parts numbered 2, 1, 0 form one request.
std::vector<std::vector<uint64_t>> MgmtFirmware::take(const std::vector<uint64_t>& packet) {
    std::lock_guard lock(mu_);
    MgmtHeader h;
    std::vector<uint8_t> payload;
    if (!mgmt_parse(packet, h, payload)) {
        // A malformed packet drops any partly joined request before the error is answered.
        pending_.reset();
        return split(h.msgtype, error("E_MBOX_INVALID_LENGTH"));
    }
    if (!pending_) pending_ = Request{h.msgtype, {}};
    pending_->payload.insert(pending_->payload.end(), payload.begin(), payload.end());
    if (h.seq_number != 0) return {};
    Request r = std::move(*pending_);
    pending_.reset();
    // Every completed request is logged before it is answered, including ones that fail.
    requests_.push_back(r);
    return answer(r);
}

// Answers come from, in order of precedence: a scripted answer, a one-shot failure, the handler
// for the message type, or an unknown-type error. Handlers run under mu_ and get board_ by
// reference, so they can change it. A handler returning nothing means no reply packets.
std::vector<std::vector<uint64_t>> MgmtFirmware::answer(const Request& r) {
    if (!scripted_.empty()) {
        auto packets = std::move(scripted_.front());
        scripted_.pop_front();
        return packets;
    }
    if (auto f = failures_.find(r.msgtype); f != failures_.end()) {
        const Answer a = error(f->second);
        failures_.erase(f);
        return split(r.msgtype, a);
    }
    auto h = handlers_.find(r.msgtype);
    if (h == handlers_.end()) return split(r.msgtype, error("E_MBOX_UNKNOWN_MSGTYPE"));
    const std::optional<Answer> a = h->second(board_, r);
    if (!a) return {};
    return split(r.msgtype, *a);
}

// Full parts first, the rest in the last one; seq_number counts the parts still to come.
std::vector<std::vector<uint64_t>> MgmtFirmware::split(uint16_t msgtype, const Answer& a) const {
    const size_t n = a.payload.size();
    // An empty payload still yields one empty part. For example, with 100-byte parts, 250 bytes
    // split into parts of 100, 100 and 50 with seq_number 2, 1 and 0.
    const size_t parts = n <= part_bytes_ ? 1 : (n + part_bytes_ - 1) / part_bytes_;
    std::vector<std::vector<uint64_t>> out;
    for (size_t i = 0; i < parts; ++i) {
        const size_t begin = i * part_bytes_;
        const size_t end = std::min(n, begin + part_bytes_);
        std::vector<uint8_t> part(a.payload.begin() + static_cast<long>(begin),
                                  a.payload.begin() + static_cast<long>(end));
        // Counting down to 0 matches the rule take uses to find the last part.
        const MgmtHeader h{msgtype, a.status, static_cast<uint16_t>(parts - 1 - i),
                           static_cast<uint16_t>(part.size())};
        out.push_back(mgmt_packet(h, part));
    }
    return out;
}

void attach_to_mailbox(MailboxQueue::State& mailbox, std::shared_ptr<MgmtFirmware> fw) {
    std::lock_guard lock(mailbox.mu);
    // The callback holds its own reference to the firmware, so the firmware lives as long as the
    // mailbox state keeps the callback.
    mailbox.behind = [fw = std::move(fw)](const std::vector<uint64_t>& message) {
        return fw->take(message);
    };
}

std::shared_ptr<MailboxQueue::State> add_mgmt_mailbox(Tree& tree, int index,
                                                      std::shared_ptr<MgmtFirmware> fw) {
    // The management mailbox sits on port 14 of the board.
    constexpr uint8_t kPortMailbox = 14;
    auto box = std::make_unique<MailboxQueue>();
    auto state = box->state();
    attach_to_mailbox(*state, std::move(fw));
    tree.add(mb_addr(index, kPortMailbox), std::move(box));
    return state;
}

}  // namespace vemu
