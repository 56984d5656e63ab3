// AXI master model: control sets, and write and read bursts on a byte memory, with the burst
// types' address sequences and status answers.
#include <algorithm>
#include <cstring>

#include "emu/client_models.h"
#include "emu/streaming_models.h"
#include "quelt/msg.h"

namespace vemu {
namespace {
constexpr uint8_t kCtrlRead = 0x31;
constexpr uint8_t kWrite = 0x32;
constexpr uint8_t kWriteAck = 0x33;
constexpr uint8_t kRead = 0x34;
constexpr uint8_t kDecodeError = 3;
// Burst types: FIXED repeats one beat's addresses, INCR runs straight on, WRAP wraps within an
// aligned span.
enum : uint8_t { kFixed = 0, kIncr = 1, kWrap = 2 };

// Log2 of the bytes per data word, rounded up: 32 bits gives 2, 64 bits gives 3.
unsigned log2_bytes(unsigned bits) {
    unsigned n = 0;
    while ((8u << n) < bits) ++n;
    return n;
}

// One burst as its command word and the channel's AxSIZE describe it.
struct Burst {
    uint64_t addr = 0;
    uint64_t size = 0;
    uint32_t prefix = 0;
    uint32_t words = 0;  // data words on the link
    uint8_t type = 0;
    uint64_t beat = 1;
    uint64_t beats = 0;

    // Memory address of byte j of the transfer.
    uint64_t at(uint64_t j) const {
        const uint64_t a = addr + j;
        // FIXED folds each beat back onto the first beat's addresses: addr 0x10, beat 4, byte 5
        // maps 0x15 to 0x11.
        if (type == kFixed) return a - (a / beat - addr / beat) * beat;
        if (type == kWrap) {
            // WRAP stays within the span of beats*beat aligned to that span: addr 0x18, beat 8, 4
            // beats gives span 32 at 0, so byte 8 lands at 0x00.
            const uint64_t span = beats * beat, start = addr / span * span;
            return start + (a - start) % span;
        }
        return a;
    }
    // Lowest and one past the highest address the burst touches.
    std::pair<uint64_t, uint64_t> extent() const {
        if (type == kWrap) {
            const uint64_t span = beats * beat, start = addr / span * span;
            return {start, start + span};
        }
        return {addr, addr + size};
    }
};

// Command word: address in bits 0-31, a byte count from the address's 8-byte-aligned start in bits
// 32-55, burst type in bits 56-63. prefix is the offset of the first byte inside the first link
// word. Example: addr 0x1003, count 13, axsize 2 gives prefix 3, size 10, 2 words, 4 beats.
bool decode(uint64_t word, uint16_t axsize, Burst& b) {
    b.addr = word & 0xFFFFFFFFu;
    const uint64_t field = (word >> 32) & 0xFFFFFF;
    b.type = static_cast<uint8_t>(word >> 56);
    b.prefix = static_cast<uint32_t>(b.addr % 8);
    // Rejects a burst with no bytes, an unknown type or an AxSIZE above 12.
    if (field <= b.prefix || b.type > kWrap || axsize > 12) return false;
    b.size = field - b.prefix;
    b.words = static_cast<uint32_t>((field + 7) / 8);
    b.beat = uint64_t{1} << axsize;
    b.beats = (b.addr + b.size - 1) / b.beat + 1 - b.addr / b.beat;
    return true;
}

uint8_t* lanes(std::vector<uint64_t>& words, size_t first) {
    return reinterpret_cast<uint8_t*>(words.data() + first);  // little-endian host
}
}  // namespace

void AxiMaster::State::fail_next(unsigned answers, uint8_t status) {
    std::lock_guard<std::mutex> lock(mu);
    error_answers = answers;
    error_status = status;
}

void AxiMaster::State::set_axsize(unsigned channel, uint16_t axsize) {
    std::lock_guard<std::mutex> lock(mu);
    // Channel 0 serves writes and channel 1 reads; AxSIZE sits in the low 16 bits of the first
    // control word.
    ctrl[channel][0] = (ctrl[channel][0] & ~uint64_t{0xFFFF}) | axsize;
}

// The info word packs address width, revision, data width and the clock and reset flags into bits
// 0-15, 16-31, 32-47, 48 and 49.
AxiMaster::AxiMaster(const Options& o, uint32_t id)
    : Module(kTypeAxiMaster, id),
      info_(uint64_t{o.addr_width & 0xFFFF} | (uint64_t{o.revision} << 16) |
            (uint64_t{o.data_width & 0xFFFF} << 32) | (uint64_t{o.clock_running} << 48) |
            (uint64_t{o.reset_active} << 49)) {
    state_->memory.assign(o.memory_bytes, 0);
    // Each channel's AxSIZE starts at the full data width.
    for (auto& set : state_->ctrl) set[0] = log2_bytes(o.data_width);
}

// While error_answers remains, forced statuses replace the computed ones, one per answer.
uint8_t AxiMaster::answer_status(uint8_t own) {
    if (state_->error_answers == 0) return own;
    --state_->error_answers;
    return state_->error_status;
}

Outcome AxiMaster::write(const Message& in, std::vector<Message>& replies) {
    Burst b;
    if (in.payload.empty() || !decode(in.payload[0], state_->ctrl[0][0] & 0xFFFF, b) ||
        in.payload.size() != b.words + 1u)
        return Outcome::malformed;
    auto& mem = state_->memory;
    const auto [lo, hi] = b.extent();
    // A burst reaching past memory gets status 3, and memory stays untouched whenever the status
    // is not 0.
    uint8_t status = hi <= mem.size() ? 0 : kDecodeError;
    const bool ack = quelt_header_get_cmd(&in.header) == kWriteAck;
    // Only acked writes report a status, so only they use up forced errors.
    if (ack) status = answer_status(status);
    if (status == 0) {
        // Write data starts prefix bytes into the first data word, so the lanes match the address
        // alignment.
        const auto* src = reinterpret_cast<const uint8_t*>(in.payload.data() + 1) + b.prefix;
        if (b.type == kIncr)
            std::memcpy(&mem[lo], src, b.size);
        else
            for (uint64_t j = 0; j < b.size; ++j) mem[b.at(j)] = src[j];
    }
    if (ack) {
        Message r;
        r.header =
            quelt_header_create(kWriteAck, status & 0xF, 0, quelt_header_get_tag(&in.header));
        replies.push_back(std::move(r));
    }
    return Outcome::handled;
}

// The read status travels in header bits 14-17: the top two parameter bits and the low two tag
// bits; the rest of the parameter keeps the request id.
Outcome AxiMaster::read(const Message& in, std::vector<Message>& replies) {
    Burst b;
    if (in.payload.size() != 1 || !decode(in.payload[0], state_->ctrl[1][0] & 0xFFFF, b))
        return Outcome::malformed;
    const auto& mem = state_->memory;
    const auto [lo, hi] = b.extent();
    const uint8_t status = answer_status(hi <= mem.size() ? 0 : kDecodeError);
    Message r;
    r.payload.assign(b.words, 0);
    uint8_t* dst = lanes(r.payload, 0) + b.prefix;
    // Statuses 0 and 1 return memory contents; higher statuses return zeros of the same length.
    if (status <= 1) {
        if (b.type == kIncr)
            std::memcpy(dst, &mem[lo], b.size);
        else
            for (uint64_t j = 0; j < b.size; ++j) dst[j] = mem[b.at(j)];
    }
    // Example: status 3 sets parameter bits 6-7 to 3 and leaves the two low tag bits at 0.
    const uint8_t param = (quelt_header_get_param(&in.header) & 0x3F) | ((status & 3) << 6);
    const uint16_t tag = (quelt_header_get_tag(&in.header) & 0xFFFC) | ((status >> 2) & 3);
    r.header = quelt_header_create(kRead, param, static_cast<uint16_t>(b.words), tag);
    replies.push_back(std::move(r));
    return Outcome::handled;
}

Outcome AxiMaster::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const uint16_t tag = quelt_header_get_tag(&in.header);
    // IDENTIFY is answered without taking the state lock; every other command runs under it.
    if (cmd == QUELT_CMD_IDENTIFY) {
        replies.push_back(identify_reply(*this, tag, {info_}));
        return Outcome::handled;
    }
    std::lock_guard<std::mutex> lock(state_->mu);
    if (cmd == kWrite || cmd == kWriteAck) return write(in, replies);
    if (cmd == kRead) return read(in, replies);
    if (cmd != kCtrlRead) return Outcome::unknown_command;
    const uint8_t channel = quelt_header_get_param(&in.header);
    // A control read names channel 0 or 1 and carries no payload; the reply holds that channel's
    // control words.
    if (channel > 1 || !in.payload.empty()) return Outcome::malformed;
    Message r;
    r.header = quelt_header_create(kCtrlRead, 0x10 | channel, 2, tag);
    r.payload.assign(state_->ctrl[channel].begin(), state_->ctrl[channel].end());
    replies.push_back(std::move(r));
    return Outcome::handled;
}

}  // namespace vemu
