// Register interfaces whose reads and writes drive a model.
#include "emu/active_regif.h"

#include <algorithm>

#include "quelt/msg.h"

namespace vemu {

// Reads, writes and acked writes with a payload run the model hooks under hook_lock: before_read
// for each register before the read, after_write after the write. Other commands, or an empty
// payload, go straight to Regif::handle.
Outcome ActiveRegif::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const bool access =
        cmd == QUELT_CMD_READ || cmd == QUELT_CMD_WRITE || cmd == QUELT_CMD_WRITE_ACK;
    if (!access || in.payload.empty()) return Regif::handle(in, replies);
    const uint32_t first = in.payload[0] & 0xFFFF;
    const uint32_t range = (in.payload[0] >> 16) & 0xFFFF;
    // The range is clipped to count(), so registers past the end get no hook.
    const uint32_t end = std::min(first + range, count());
    std::lock_guard lock(hook_lock());
    if (cmd == QUELT_CMD_READ) {
        for (uint32_t reg = first; reg < end; ++reg) before_read(reg);
        return Regif::handle(in, replies);
    }
    const Outcome o = Regif::handle(in, replies);
    // Only the registers the message carried were written.
    const uint32_t carried = static_cast<uint32_t>(in.payload.size() - 1) * 4;
    for (uint32_t reg = first; reg < end && reg - first < carried; ++reg)
        after_write(reg, static_cast<uint16_t>(value(reg)));
    return o;
}

}  // namespace vemu
