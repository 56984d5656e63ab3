// Intel FPGA configuration interface model (type 12).
#include "emu/config_models.h"
#include "quelt/msg.h"

namespace vemu {
namespace {
// Restart is control bit 0. Version 2 and later add status bit 0x80. Every other pin keeps its
// default.
ConfigPort::Pins intel_pins(const FpgaConfIf::Options& o) {
    ConfigPort::Pins pins;
    pins.restart = 0x01;
    pins.extra_status = o.version > 1 ? 0x80 : 0x00;
    pins.sync = o.sync;
    return pins;
}

// Reflected CRC-32 over the bytes received since the last pulse. The term 0u − (crc & 1) is all
// ones when the low bit is set, so the polynomial is XORed in without a branch.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
}  // namespace

FpgaConfIf::FpgaConfIf(const Options& options, uint32_t id)
    : Module(kTypeFpgaConfIf, id), options_(options), port_(intel_pins(options)) {}

Outcome FpgaConfIf::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const uint16_t tag = quelt_header_get_tag(&in.header);
    // The port state's lock is held for the whole message, including the shared port commands.
    std::lock_guard<std::mutex> lock(state_->mu);
    // The shared port commands are tried first. Only the others reach the switch.
    if (port_.handle(*this, *state_, in, replies)) return Outcome::handled;
    switch (cmd) {
        case 0x25:
            if (in.payload.size() != 1) return Outcome::malformed;
            state_->ratios.push_back(in.payload[0]);
            return Outcome::handled;
        case 0x26:
            replies.push_back(word_reply(cmd, tag, options_.data_width));
            return Outcome::handled;
        case 0x27:
            // This command exists only from version 2 on.
            if (options_.version <= 1) return Outcome::unknown_command;
            replies.push_back(word_reply(cmd, tag, options_.version));
            return Outcome::handled;
        case 0x28:
            replies.push_back(word_reply(cmd, tag, crc32(state_->data)));
            return Outcome::handled;
        default:
            return Outcome::unknown_command;
    }
}

}  // namespace vemu
