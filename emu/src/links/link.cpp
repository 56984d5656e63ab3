// Routing-header framing and the receiver's deframer.
#include "emu/link.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "quelt/msg.h"
#include "quelt/status.h"

namespace vemu {

// Each address byte becomes two hex digits joined by hyphens, e.g. {0x01, 0x2a} gives "01-2a"; an
// empty address gives "<root>".
std::string addr_to_string(const Addr& addr) {
    if (addr.empty()) return "<root>";
    std::string s;
    char buf[4];
    for (size_t i = 0; i < addr.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", addr[i]);
        if (i) s += '-';
        s += buf;
    }
    return s;
}

Addr addr_from_string(const std::string& text) {
    if (text.empty() || text == "<root>") return {};
    const quelt_addr_t* a = quelt_addr_from_string(text.c_str());
    // Element 0 of the parsed address is skipped; the next depth elements form the address, and an
    // empty result is rejected.
    Addr out(a + 1, a + 1 + quelt_addr_depth(a));
    if (out.empty()) throw std::invalid_argument("ill-formed module address '" + text + "'");
    return out;
}

const char* outcome_name(Outcome o) {
    switch (o) {
        case Outcome::handled:
            return "handled";
        case Outcome::no_module:
            return "no_module";
        case Outcome::unknown_command:
            return "unknown_command";
        case Outcome::malformed:
            return "malformed";
        case Outcome::invalid_routing:
            return "invalid_routing";
    }
    return "?";
}

std::vector<uint64_t> frame(const Addr& addr, uint64_t header,
                            const std::vector<uint64_t>& payload) {
    std::vector<uint64_t> words;
    frame_into(words, addr, header, payload);
    return words;
}

// Replaces the contents of `words`: routing headers for the outermost address byte first, then the
// message header, then the payload. The tag of the message is copied into every routing header.
void frame_into(std::vector<uint64_t>& words, const Addr& addr, uint64_t header,
                const std::vector<uint64_t>& payload) {
    const size_t n = addr.size();
    const uint16_t tag = quelt_header_get_tag(&header);
    const uint16_t len = quelt_header_get_length(&header);
    words.clear();
    words.reserve(n + 1 + payload.size());
    for (size_t i = 0; i < n; ++i) {
        // Every routing header counts all words behind it: the message's length, its header
        // and the routing headers still to come.
        words.push_back(
            quelt_header_create(QUELT_CMD_ROUTE, addr[i], static_cast<uint16_t>(len + n - i), tag));
    }
    words.push_back(header);
    words.insert(words.end(), payload.begin(), payload.end());
}

std::vector<uint64_t> text_payload(const std::string& text) {
    // Words are zero-filled, so an 8-character text takes two words and the second is all zero.
    std::vector<uint64_t> words(text.size() / 8 + 1, 0);  // room for the terminating zero
    std::memcpy(words.data(), text.data(), text.size());  // little-endian host
    return words;
}

// Accumulates messages across calls. While idle, each word must be a valid header, otherwise it is
// handed to on_drop_; the header's length gives how many further words complete the message.
void Deframer::push(const uint64_t* words, size_t count) {
    while (count > 0) {
        if (buf_.empty()) {
            uint64_t word = *words++;
            --count;
            if (!quelt_header_is_valid(word)) {
                on_drop_(word);
                continue;
            }
            need_ = quelt_header_get_length(&word);
            buf_.reserve(need_ + 1);
            buf_.push_back(word);
        } else {
            size_t take = std::min(need_, count);
            buf_.insert(buf_.end(), words, words + take);
            words += take;
            count -= take;
            need_ -= take;
        }
        // A header with length 0 completes at once. behind_ tells on_message_ how many words of
        // this push are still unread.
        if (need_ == 0) {
            std::vector<uint64_t> msg;
            msg.swap(buf_);
            behind_ = count;
            on_message_(msg);
            behind_ = 0;
            // The message's memory takes the next one, unless the callee kept it.
            msg.clear();
            buf_.swap(msg);
        }
    }
}

bool unroute(const std::vector<uint64_t>& words, Message& out) {
    quelt_addr_t addr[QUELT_ADDR_SIZE] = {};
    const quelt_msg* msg = nullptr;
    uint32_t msg_words = 0;
    // Fails when quelt_message_parse reports anything other than E_QUELT_OK; `out` is then left
    // unchanged.
    if (quelt_message_parse(words.data(), static_cast<uint32_t>(words.size()), addr, &msg,
                            &msg_words) != E_QUELT_OK)
        return false;
    // The address starts at element 1, as in addr_from_string.
    out.addr.assign(addr + 1, addr + 1 + quelt_addr_depth(addr));
    out.header = msg[0];
    out.payload.assign(msg + 1, msg + msg_words);
    return true;
}

}  // namespace vemu
