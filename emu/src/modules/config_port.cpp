// State machine of the configuration ports: programming pulse, tagged data, clock toggle, DONE.
#include <algorithm>
#include <bit>

#include "emu/client_models.h"
#include "emu/config_models.h"
#include "quelt/msg.h"

namespace vemu {
namespace {
// Status bits set by status(): INIT_B is high while the port is ready or configured, and DONE is
// set only once it is configured.
constexpr uint8_t kInitB = 0x08, kDone = 0x10;

// Reverses the bit order of a byte by swapping nibbles, then bit pairs, then single bits. For
// example, 0x01 becomes 0x10, then 0x40, then 0x80.
uint8_t reverse_bits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// True when some bit of the pin mask is set in the new control word and none was set in the old
// one. A zero mask, for a pin this port lacks, never rises.
bool rising(uint8_t before, uint8_t after, uint8_t bit) {
    return bit != 0 && (after & bit) && !(before & bit);
}
}  // namespace

// Builds a one-word answer with parameter 0 and length 1, echoing the request's tag.
Message word_reply(uint8_t cmd, uint16_t tag, uint64_t value) {
    Message r;
    r.header = quelt_header_create(cmd, 0, 1, tag);
    r.payload.push_back(value);
    return r;
}

void ConfigPort::control(ConfigPortState& st, uint8_t bits) const {
    // The old word is kept so that the edge checks below compare it with the new one.
    const uint8_t before = st.control;
    st.control = bits;
    st.controls.push_back(bits);
    // While the program pin is low, the port stays cleared and no edges are checked. The next
    // rising program bit then starts a session.
    if (!(bits & pins_.program)) {
        st.phase = ConfigPortState::Phase::cleared;
        return;
    }
    // A rising program or restart edge starts a fresh session. Tags start again at 0, and every
    // byte received so far is dropped.
    if (rising(before, bits, pins_.program) || rising(before, bits, pins_.restart)) {
        ++st.pulses;
        st.phase = ConfigPortState::Phase::ready;
        st.next_tag = 0;
        st.swapped_bytes = 0;
        st.data.clear();
        st.chunks.clear();
    }
    // A rising toggle restarts the poll count that status() compares with done_after_polls.
    if (rising(before, bits, pins_.toggle)) st.polls_since_toggle = 0;
}

void ConfigPort::data(ConfigPortState& st, uint16_t tag,
                      const std::vector<uint64_t>& payload) const {
    // Data in any phase other than ready is counted and thrown away.
    if (st.phase != ConfigPortState::Phase::ready) {
        ++st.refused_data;
        return;
    }
    // A message with drop_tag is ignored without advancing next_tag. The following message then
    // carries an unexpected tag and corrupts the session.
    if (static_cast<int>(tag) == st.drop_tag) return;
    // Tags must run 0, 1, 2, … after the pulse. A gap or a repeat makes the port corrupt, and only
    // a new pulse leaves that state.
    if (tag != st.next_tag) {
        st.phase = ConfigPortState::Phase::corrupt;
        return;
    }
    ++st.next_tag;
    // Words travel least significant byte first, which is this machine's memory order too.
    static_assert(std::endian::native == std::endian::little);
    // Eight bytes are appended per word in memory order. A word 0x0807060504030201 appends 01 02 …
    // 08.
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    st.data.insert(st.data.end(), bytes, bytes + payload.size() * 8);
    st.chunks.emplace_back(tag, payload.size() * 8);
    // Only bytes received while the swap pin is set are counted. status() and holds_sync() compare
    // this count with the total byte count.
    if (st.control & pins_.swap) st.swapped_bytes += payload.size() * 8;
}

bool ConfigPort::holds_sync(const ConfigPortState& st) const {
    std::vector<uint8_t> seen = st.data;
    // The bytes are bit-reversed before searching only if every received byte came with swap set.
    // Otherwise they are searched as received.
    if (st.swapped_bytes == seen.size())
        std::transform(seen.begin(), seen.end(), seen.begin(), reverse_bits);
    return std::search(seen.begin(), seen.end(), pins_.sync.begin(), pins_.sync.end()) !=
           seen.end();
}

uint8_t ConfigPort::status(ConfigPortState& st) const {
    using Phase = ConfigPortState::Phase;
    using Fault = ConfigPortState::Fault;
    // Every status request counts as a poll.
    ++st.status_requests;
    // Polls move the phase only while the toggle pin is high and the port is ready.
    if ((st.control & pins_.toggle) && st.phase == Phase::ready) {
        ++st.polls_since_toggle;
        // Some, but not all, bytes swapped is treated as a broken stream.
        const bool mixed = st.swapped_bytes != 0 && st.swapped_bytes != st.data.size();
        // Example: with done_after_polls 3, after a toggle edge the third poll configures the
        // port, but only if no fault blocks it and the sync pattern was received.
        if (st.fault == Fault::crc_error || mixed)
            st.phase = Phase::corrupt;
        else if (st.polls_since_toggle >= st.done_after_polls &&
                 st.fault != Fault::done_never_rises && holds_sync(st))
            st.phase = Phase::configured;
    }
    // The two low control bits are echoed, plus the port-specific extra status bits.
    uint8_t status = static_cast<uint8_t>((st.control & 0x03) | pins_.extra_status);
    if (st.control & pins_.program) status |= 0x04;
    const bool init_high = st.phase == Phase::ready || st.phase == Phase::configured;
    if (init_high && st.fault != Fault::init_b_stuck_low) status |= kInitB;
    if (st.phase == Phase::configured) status |= kDone;
    return status;
}

bool ConfigPort::handle(const Module& self, ConfigPortState& st, const Message& in,
                        std::vector<Message>& replies) const {
    const uint16_t tag = quelt_header_get_tag(&in.header);
    switch (quelt_header_get_cmd(&in.header)) {
        case QUELT_CMD_IDENTIFY:
            replies.push_back(identify_reply(self, tag, {}));
            return true;
        // The status byte travels in the header parameter, with no payload.
        case 0x20: {
            Message r;
            r.header = quelt_header_create(0x20, status(st), 0, tag);
            replies.push_back(std::move(r));
            return true;
        }
        // The control word is the header parameter.
        case 0x21:
            control(st, quelt_header_get_param(&in.header));
            return true;
        case 0x22:
            data(st, tag, in.payload);
            return true;
        // False lets the owning module try its own commands.
        default:
            return false;
    }
}

}  // namespace vemu
