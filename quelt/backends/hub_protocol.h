// The frames between a program and a hub, on a Unix-domain stream socket. Every frame is one
// frame word and `count` words behind it, all 64-bit words in the host's byte order (both ends
// are on one machine). Link traffic travels in `data` frames exactly as it would on the link.
#ifndef QUELT_BACKENDS_HUB_PROTOCOL_H
#define QUELT_BACKENDS_HUB_PROTOCOL_H

#include <cstdint>
#include <cstring>

#include "quelt/msg.h"
#include "quelt/types.h"

namespace quelt::hub {
constexpr uint64_t kMagic = 0x5148;  // bits 48-63 of every frame word
constexpr uint32_t kVersion = 1;
// The largest frame a peer may send: a full write buffer's worth of routed words.
constexpr uint32_t kMaxFrameWords = 131070;
constexpr uint32_t kAddrWords = QUELT_ADDR_SIZE / 8;

enum class Frame : uint8_t {
    hello = 1,         // program -> hub: 1 word, the protocol version
    data = 2,          // both ways: routed words of whole messages
    announce = 3,      // program -> hub: answer count, then the address (kAddrWords words)
    stream_on = 4,     // program -> hub: data_cmd | flush_cmd << 8, then the address
    stream_off = 5,    // program -> hub: data_cmd, then the address
    status_ask = 6,    // program -> hub: no words; answered by `status_text`, then the hub hangs up
    welcome = 16,      // hub -> program: 1 word, the link's status (0: the link is up)
    link_down = 17,    // hub -> program: 1 word, the status with which the link failed
    status_text = 18,  // hub -> program: text bytes, zero-padded to whole words
};

inline uint64_t frame_word(Frame type, uint32_t count) {
    return kMagic << 48 | uint64_t{static_cast<uint8_t>(type)} << 32 | count;
}
inline bool frame_word_valid(uint64_t w) {
    return (w >> 48) == kMagic && ((w >> 40) & 0xFF) == 0;
}
inline Frame frame_type(uint64_t w) {
    return static_cast<Frame>((w >> 32) & 0xFF);
}
inline uint32_t frame_count(uint64_t w) {
    return static_cast<uint32_t>(w);
}

// The address as kAddrWords words, levels beyond its length zero.
inline void put_address(uint64_t* out, const quelt_addr_t* addr) {
    uint8_t bytes[QUELT_ADDR_SIZE] = {};
    std::memcpy(bytes, addr, 1u + (addr[0] < QUELT_ADDR_SIZE ? addr[0] : QUELT_ADDR_SIZE - 1));
    std::memcpy(out, bytes, sizeof(bytes));
}
// False when the words do not hold an address (more levels than an address has).
inline bool get_address(const uint64_t* in, quelt_addr_t* addr) {
    std::memcpy(addr, in, QUELT_ADDR_SIZE);
    return addr[0] < QUELT_ADDR_SIZE;
}
}  // namespace quelt::hub

#endif
