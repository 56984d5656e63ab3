// Header word codec: command, parameter, tag, length and the 16-bit check.
#include "quelt/msg.h"

namespace {
// Complement of the XOR of the three 16-bit fields, with the command in the low byte: cmd 1, param
// 0, tag 0, length 0 gives 0xFFFE.
constexpr uint16_t header_check(uint8_t cmd, uint8_t param, uint16_t tag, uint16_t length) {
    uint16_t cmd_param = static_cast<uint16_t>(cmd | (param << 8));
    return static_cast<uint16_t>(~(cmd_param ^ tag ^ length));
}
}  // namespace

extern "C" {

// Layout from the low bits up is command, parameter, tag, length, then the check in the top 16
// bits; length comes before tag among the arguments but sits above it in the word.
quelt_msg quelt_header_create(uint8_t cmd, uint8_t param, uint16_t length, uint16_t tag) {
    return static_cast<quelt_msg>(cmd) | static_cast<quelt_msg>(param) << 8 |
           static_cast<quelt_msg>(tag) << 16 | static_cast<quelt_msg>(length) << 32 |
           static_cast<quelt_msg>(header_check(cmd, param, tag, length)) << 48;
}

bool quelt_header_is_valid(quelt_msg h) {
    uint16_t expected =
        header_check(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFFFF, (h >> 32) & 0xFFFF);
    return static_cast<uint16_t>(h >> 48) == expected;
}

bool quelt_header_ptr_is_valid(const quelt_msg* header) {
    return header != nullptr && quelt_header_is_valid(*header);
}

// A null pointer yields 0, the same as a real zero field.
uint8_t quelt_header_get_cmd(const quelt_msg* h) {
    return h ? (*h & 0xFF) : 0;
}
uint8_t quelt_header_get_param(const quelt_msg* h) {
    return h ? ((*h >> 8) & 0xFF) : 0;
}
uint16_t quelt_header_get_tag(const quelt_msg* h) {
    return h ? ((*h >> 16) & 0xFFFF) : 0;
}
uint16_t quelt_header_get_length(const quelt_msg* h) {
    return h ? ((*h >> 32) & 0xFFFF) : 0;
}
}
