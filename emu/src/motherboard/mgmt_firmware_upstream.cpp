// The upstream interface that carries the housekeeping answers of an SLT4-R3 to the host.
#include "emu/mgmt_firmware.h"
#include "quelt/msg.h"

namespace vemu {

namespace {
// Command that writes the control word. Bit 0 of the word enables the channel, and the whole word
// is kept for the settings read.
constexpr uint8_t kCmdControl = 0x21;
// Credit words are only recorded. Nothing here uses them to hold back or release answers.
constexpr uint8_t kCmdCredit = 0x24;
// FIFO exponent reported in bits 40 and up of the settings word.
constexpr uint64_t kFifoExp = 13;
}  // namespace

HkUpstream::HkUpstream(std::shared_ptr<HkChannel> channel, unsigned version)
    : Module(kHkUpstreamType, kHkUpstreamId), channel_(std::move(channel)), version_(version) {}

// HkChannel::pump does not lock, so the emitter is swapped and the queue flushed under the channel
// mutex. Answers queued before any emitter existed go out here, provided the channel is enabled.
void HkUpstream::set_emitter(Emitter emit) {
    std::lock_guard lock(channel_->mu);
    channel_->emit = std::move(emit);
    channel_->pump();
}

Outcome HkUpstream::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const uint16_t tag = quelt_header_get_tag(&in.header);
    if (cmd == QUELT_CMD_IDENTIFY) {
        replies.push_back(identify_reply(*this, tag, {version_ & 0xFF}));
        return Outcome::handled;
    }
    // Control words, the enable flag and the credits are shared with HkController::transfer, so
    // everything below runs under the channel mutex.
    std::lock_guard lock(channel_->mu);
    if (cmd == QUELT_CMD_READ) {
        // Settings word: enabled, version, max and min message size as last set, FIFO exponent.
        uint64_t settings = channel_->enabled ? 1 : 0;
        // Example: with the channel enabled, version 3 and no control word yet, the word is 1 |
        // 3<<1 | 13<<40.
        settings |= uint64_t{version_ & 0xF} << 1;
        if (!channel_->control_words.empty())
            settings |= channel_->control_words.back() & 0xFFFFFFFF00ull;
        settings |= kFifoExp << 40;
        Message r;
        r.header = quelt_header_create(QUELT_CMD_READ, 0, 1, tag);
        r.payload.push_back(settings);
        replies.push_back(std::move(r));
        return Outcome::handled;
    }
    // This check comes before the command is known. A command outside the known set with the wrong
    // length is therefore reported as malformed, not as unknown.
    if (in.payload.size() != 1) return Outcome::malformed;
    if (cmd == kCmdControl) {
        channel_->control_words.push_back(in.payload[0]);
        channel_->enabled = in.payload[0] & 1;
        // Enabling the channel releases any answers already waiting.
        channel_->pump();
        return Outcome::handled;
    }
    if (cmd == kCmdCredit) {
        channel_->credits.push_back(in.payload[0]);
        return Outcome::handled;
    }
    return Outcome::unknown_command;
}

}  // namespace vemu
