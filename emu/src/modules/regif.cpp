// Register interface model: register runs of 8/16/32/64-bit registers packed without
// gaps into 64-bit words, first register in the least significant bytes.
#include <algorithm>
#include <stdexcept>

#include "emu/models.h"
#include "quelt/msg.h"

namespace vemu {

Regif::Regif(unsigned width_bits, uint32_t count, uint32_t id)
    : Module(kTypeRegif, id), width_(width_bits) {
    if (width_bits != 8 && width_bits != 16 && width_bits != 32 && width_bits != 64)
        throw std::invalid_argument("register width must be 8, 16, 32 or 64");
    if (count == 0 || count > 0x10000)
        throw std::invalid_argument("register count must be 1..65536");
    regs_.assign(count, 0);
}

void Regif::set_value(uint32_t reg, uint64_t v) {
    if (reg >= regs_.size()) return;
    regs_[reg] = width_ == 64 ? v : v & ((uint64_t{1} << width_) - 1);
}

// Registers are stored masked to their width, so packing only shifts them into place. A read
// of many registers (a capture read-out) sits in every answer's path: no division per register.
void Regif::pack(uint32_t first, uint32_t range, uint64_t* out) const {
    const size_t count = regs_.size();
    if (width_ == 64) {
        const size_t stored = first < count ? std::min<size_t>(range, count - first) : 0;
        std::copy_n(regs_.begin() + static_cast<std::ptrdiff_t>(first < count ? first : 0), stored,
                    out);
        return;  // the rest of `out` stays 0, as registers past the count read
    }
    const unsigned shift = lane_shift();
    const uint32_t lane = (1u << shift) - 1;
    for (uint32_t i = 0; i < range && first + i < count; ++i)
        out[i >> shift] |= regs_[first + i] << (width_ * (i & lane));
}

Outcome Regif::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const uint16_t tag = quelt_header_get_tag(&in.header);
    const unsigned per_word = 64 / width_;
    if (cmd == QUELT_CMD_IDENTIFY) {
        Message r;
        r.header = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 2, tag);
        r.payload.push_back(identify_word0());
        // Register count (0 stands for 65,536) and width.
        r.payload.push_back((regs_.size() & 0xFFFF) | (uint64_t{width_} << 16));
        replies.push_back(std::move(r));
        return Outcome::handled;
    }
    if (cmd != QUELT_CMD_READ && cmd != QUELT_CMD_WRITE && cmd != QUELT_CMD_WRITE_ACK)
        return Outcome::unknown_command;
    if (in.payload.empty()) return Outcome::malformed;
    const uint32_t first = in.payload[0] & 0xFFFF;
    const uint32_t range = (in.payload[0] >> 16) & 0xFFFF;
    const uint64_t mask = width_ == 64 ? ~uint64_t{0} : (uint64_t{1} << width_) - 1;

    if (cmd == QUELT_CMD_READ) {
        // At most 65,535 data words fit one message; 65,535 registers of 64 bits is the most a
        // 16-bit range can ask for, so every run fits.
        Message r;
        r.payload.assign((range + per_word - 1) / per_word, 0);
        pack(first, range, r.payload.data());
        r.header =
            quelt_header_create(QUELT_CMD_READ, 0, static_cast<uint16_t>(r.payload.size()), tag);
        replies.push_back(std::move(r));
        return Outcome::handled;
    }

    // Write: the registers whose data words are present are written; a short message writes
    // what it carries and counts as malformed (no acknowledgement then).
    const size_t words_needed = (range + per_word - 1) / per_word;
    const size_t have = in.payload.size() - 1;
    const unsigned shift = lane_shift();
    const uint32_t lane = per_word - 1;
    for (uint32_t i = 0; i < range && (i >> shift) < have; ++i)
        set_value(first + i, (in.payload[1 + (i >> shift)] >> (width_ * (i & lane))) & mask);
    if (have < words_needed) return Outcome::malformed;
    if (cmd == QUELT_CMD_WRITE_ACK) {
        Message r;
        r.header = quelt_header_create(QUELT_CMD_WRITE_ACK, 0, 0, tag);
        replies.push_back(std::move(r));
    }
    return Outcome::handled;
}

}  // namespace vemu
