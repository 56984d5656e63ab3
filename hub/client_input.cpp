// Framing of a program's input. Link words are checked as the link would check them: a message
// must start with a valid header and parse as a routed message, or the program is cut off.
#include "client_input.h"

#include <algorithm>
#include <cstring>

#include "backends/hub_protocol.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace hub {
using quelt::hub::Frame;

namespace {
// Builds a garbage item carrying the reason; next() marks the input broken whenever it returns
// one.
Parsed garbage(std::string why) {
    Parsed p;
    p.kind = Item::garbage;
    p.error = std::move(why);
    return p;
}
}  // namespace

// An empty buffer is reset to offset 0 at no cost; otherwise unread bytes are slid to the front
// only when the tail lacks room. After either step start_ is 0 whenever growth is needed, so
// copying [0, end_) keeps every unread byte. Moving or growing invalidates earlier room pointers
// and in_place words.
char* ClientInput::room(size_t n) {
    auto* bytes = reinterpret_cast<char*>(words_.get());
    if (start_ == end_) {
        start_ = end_ = 0;
    } else if (start_ > 0 && capacity_ - end_ < n) {
        std::memmove(bytes, bytes + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (capacity_ - end_ < n) {
        // Grows to double the capacity or to end_ + n rounded up to whole words, whichever is
        // larger: capacity 64, end_ 60, n 20 gives max(128, 80) = 128 bytes.
        const size_t grown = std::max(capacity_ * 2, (end_ + n + 7) / 8 * 8);
        std::unique_ptr<uint64_t[]> more(new uint64_t[grown / 8]);
        if (end_ > 0) std::memcpy(more.get(), bytes, end_);
        words_ = std::move(more);
        capacity_ = grown;
    }
    return reinterpret_cast<char*>(words_.get()) + end_;
}

void ClientInput::feed(const char* bytes, size_t n) {
    std::memcpy(room(n), bytes, n);
    filled(n);
}

// Adopts the offered vector only when no message is being assembled and it has more capacity than
// partial_; otherwise the caller keeps it.
void ClientInput::recycle(std::vector<uint64_t>&& words) {
    if (!partial_.empty() || partial_.capacity() >= words.capacity()) return;
    words.clear();
    partial_.swap(words);
}

// index counts whole words from start_; since start_ is a multiple of 8, at / 8 is exact. Returns
// false while any of the word's 8 bytes is missing.
bool ClientInput::peek_word(size_t index, uint64_t* w) const {
    const size_t at = start_ + index * 8;
    if (end_ < at + 8) return false;
    *w = words_[at / 8];
    return true;
}

// The caller has already stepped past head. The declared word count is checked per frame type
// before any word is read; status_ask carries no words and returns at once.
Parsed ClientInput::control(uint64_t head) {
    const uint32_t n = quelt::hub::frame_count(head);
    // An addressed frame carries one value word followed by the address words.
    constexpr uint32_t kAddressed = 1 + quelt::hub::kAddrWords;
    Parsed p;
    switch (quelt::hub::frame_type(head)) {
        case Frame::hello:
            if (n != 1) return garbage("hello of the wrong length");
            p.kind = Item::hello;
            break;
        case Frame::status_ask:
            if (n != 0) return garbage("status request of the wrong length");
            p.kind = Item::status_ask;
            return p;
        case Frame::announce:
        case Frame::stream_on:
        case Frame::stream_off:
            if (n != kAddressed) return garbage("announcement or stream frame of the wrong length");
            p.kind = quelt::hub::frame_type(head) == Frame::announce    ? Item::announce
                     : quelt::hub::frame_type(head) == Frame::stream_on ? Item::stream_on
                                                                        : Item::stream_off;
            break;
        default:
            return garbage("unknown frame type");
    }
    // All n words are peeked before start_ moves, so an incomplete frame consumes nothing here and
    // next() can restore the head.
    std::vector<uint64_t> words(n);
    for (uint32_t i = 0; i < n; ++i)
        if (!peek_word(i, &words[i])) return {};  // the frame's words are not all in yet
    start_ += size_t{n} * 8;
    if (p.kind == Item::hello) {
        p.count = static_cast<uint32_t>(words[0]);
        return p;
    }
    if (!quelt::hub::get_address(words.data() + 1, p.addr)) return garbage("bad address");
    if (p.kind == Item::announce) {
        // An announcement needs 1 to 2^32-1 answers so the count fits its 32-bit field.
        if (words[0] == 0 || words[0] > 0xFFFFFFFFu) return garbage("bad answer count");
        p.count = static_cast<uint32_t>(words[0]);
    } else {
        // The data command is in the low byte and the flush command in the next one: 0x0302 gives
        // data 2 and flush 3. stream_off allows only one byte, so its flush_cmd is 0.
        if (words[0] > (p.kind == Item::stream_on ? 0xFFFFu : 0xFFu))
            return garbage("bad stream commands");
        p.data_cmd = static_cast<uint8_t>(words[0]);
        p.flush_cmd = static_cast<uint8_t>(words[0] >> 8);
    }
    return p;
}

// After the copy, routed() reads words, so the item no longer depends on the input's buffer.
void Parsed::keep() {
    if (in_place == nullptr) return;
    words.assign(in_place, in_place + in_place_words);
    in_place = nullptr;
    in_place_words = 0;
}

// A message whose words have all come within its data frame is left where it is; one that comes
// in pieces is assembled, as many words at once as have come.
Parsed ClientInput::message() {
    // When the frame's words run out before the message is complete, the loop ends with none;
    // message_words_ and partial_ stay set, so the next data frame continues the same message.
    while (data_left_ > 0) {
        if (message_words_ == 0) {
            uint64_t w = 0;
            if (!peek_word(0, &w)) return {};
            if (!quelt_header_is_valid(w)) return garbage("a message does not start with a header");
            // The header's length plus the header word itself: a length of 3 means 4 words.
            message_words_ = quelt_header_get_length(&w) + 1u;
            // The fast path applies only when the whole message lies inside this data frame and is
            // already buffered.
            if (message_words_ <= data_left_ && message_words_ <= (end_ - start_) / 8)
                return whole_message();
            partial_.clear();
            partial_.reserve(message_words_);
        }
        // Takes as many words as the frame still holds, the message still needs and the buffer
        // has, whichever is least.
        const size_t n =
            std::min<size_t>({data_left_, message_words_ - partial_.size(), (end_ - start_) / 8});
        if (n == 0) return {};
        const uint64_t* from = words_.get() + start_ / 8;
        partial_.insert(partial_.end(), from, from + n);
        start_ += n * 8;
        data_left_ -= static_cast<uint32_t>(n);
        if (partial_.size() < message_words_) continue;
        Parsed p;
        const quelt_msg* msg = nullptr;
        uint32_t msg_words = 0;
        if (quelt_message_parse(partial_.data(), message_words_, p.addr, &msg, &msg_words) !=
            E_QUELT_OK)
            return garbage("a message does not parse");
        p.kind = Item::message;
        // The swap hands the assembled buffer to the item and leaves partial_ empty, ready for
        // recycle() to refill.
        p.words.swap(partial_);
        message_words_ = 0;
        return p;
    }
    return {};
}

// The message is parsed where it lies; the item points into the buffer instead of copying, and the
// pointer stays valid until the next room() or feed().
Parsed ClientInput::whole_message() {
    Parsed p;
    const uint64_t* words = words_.get() + start_ / 8;
    const quelt_msg* msg = nullptr;
    uint32_t msg_words = 0;
    if (quelt_message_parse(words, message_words_, p.addr, &msg, &msg_words) != E_QUELT_OK)
        return garbage("a message does not parse");
    p.kind = Item::message;
    p.in_place = words;
    p.in_place_words = message_words_;
    start_ += size_t{message_words_} * 8;
    data_left_ -= message_words_;
    message_words_ = 0;
    return p;
}

Parsed ClientInput::next() {
    // broken_ is sticky: after garbage, every later call refuses without reading.
    if (broken_) return garbage("input already refused");
    for (;;) {
        if (data_left_ > 0) {
            Parsed p = message();
            if (p.kind == Item::garbage) broken_ = true;
            // Returns an item, or none while the current frame still waits for words; when
            // message() used up the frame without finishing an item, the loop goes on to read the
            // next frame word.
            if (p.kind != Item::none || data_left_ > 0) return p;
            continue;
        }
        uint64_t head = 0;
        if (!peek_word(0, &head)) return {};
        if (!quelt::hub::frame_word_valid(head)) {
            broken_ = true;
            return garbage("not a frame");
        }
        if (quelt::hub::frame_type(head) == Frame::data) {
            const uint32_t n = quelt::hub::frame_count(head);
            // An oversized frame is refused before any of its words are taken.
            if (n > quelt::hub::kMaxFrameWords) {
                broken_ = true;
                return garbage("data frame too long");
            }
            // Only the frame word is consumed here; message() takes its data words on the
            // following passes.
            start_ += 8;
            data_left_ = n;
            continue;
        }
        // A control frame may come between the pieces of a message that a full write buffer
        // split: another thread of the program announced meanwhile. The message goes on after it.
        const size_t before = start_;
        start_ += 8;
        Parsed p = control(head);
        // Restoring start_ makes the head be read again once the rest of the frame arrives.
        if (p.kind == Item::none) start_ = before;  // wait for the rest of the frame
        if (p.kind == Item::garbage) broken_ = true;
        return p;
    }
}
}  // namespace hub
