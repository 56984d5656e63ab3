// SLT4-R3 controller FPGA with the housekeeping window: a packet written into registers 1024..
// goes to the management firmware when register 10 is set to 1; the answers leave through the
// housekeeping upstream interface.
#include "emu/mgmt_firmware.h"
#include "quelt/msg.h"

namespace vemu {

namespace {
constexpr uint32_t kRegControl = 10;
constexpr uint32_t kRegWindow = 1024;
constexpr uint32_t kWindowRegs = 7167;
constexpr uint32_t kRegisters = 8192;
constexpr uint64_t kStart = 1;
}  // namespace

void HkChannel::pump() {
    while (enabled && emit && !waiting.empty()) {
        const std::vector<uint64_t>& packet = waiting.front();
        emit(quelt_header_create(0x22, 0, static_cast<uint16_t>(packet.size()), 0), packet);
        emit(quelt_header_create(0x23, 0, 0, 0), {});
        waiting.pop_front();
    }
}

unsigned HkChannel::transfer_count() {
    std::lock_guard lock(mu);
    return transfers;
}

HkController::HkController(std::shared_ptr<HkChannel> channel)
    : Regif(16, kRegisters), channel_(std::move(channel)) {}

Outcome HkController::handle(const Message& in, std::vector<Message>& replies) {
    const uint64_t before = value(kRegControl);
    const Outcome o = Regif::handle(in, replies);
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const bool write = cmd == QUELT_CMD_WRITE || cmd == QUELT_CMD_WRITE_ACK;
    if (o == Outcome::handled && write && value(kRegControl) == kStart && before != kStart)
        transfer();
    return o;
}

// The packet's length comes from its own header; the window bounds it.
void HkController::transfer() {
    std::vector<uint64_t> words(1, 0);
    for (uint32_t i = 0; i < 4; ++i) words[0] |= value(kRegWindow + i) << (16 * i);
    const uint64_t mbox_len = (words[0] >> 48) & 0xFFFF;
    const uint32_t n =
        std::min<uint32_t>(static_cast<uint32_t>((8 + mbox_len + 7) / 8), kWindowRegs / 4);
    words.assign(n, 0);
    for (uint32_t r = 0; r < n * 4; ++r) words[r / 4] |= value(kRegWindow + r) << (16 * (r % 4));
    auto answers = channel_->fw->take(words);
    std::lock_guard lock(channel_->mu);
    ++channel_->transfers;
    for (auto& a : answers) channel_->waiting.push_back(std::move(a));
    channel_->pump();
}

}  // namespace vemu
