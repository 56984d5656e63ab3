// What a program sends to the hub, taken apart: frames into requests for the link (whole routed
// messages), announcements, stream registrations and status requests. Anything else is garbage
// and ends the program's connection. Used by the server's loop thread only.
#ifndef HUB_CLIENT_INPUT_H
#define HUB_CLIENT_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quelt/types.h"

namespace hub {

enum class Item { none, hello, message, announce, stream_on, stream_off, status_ask, garbage };

struct Parsed {
    Item kind = Item::none;
    quelt_addr_t addr[QUELT_ADDR_SIZE] = {};  // the message's destination, or the address named
    uint32_t count = 0;                       // announce: answers; hello: version
    uint8_t data_cmd = 0;
    uint8_t flush_cmd = 0;
    std::string error;  // garbage: what was wrong
    // message: its routed words, held here when they came in pieces...
    std::vector<uint64_t> words;
    // ...or where they came in, in the input's buffer, when they came in one piece: valid until
    // the input is next fed, so an item that has to wait keeps them first.
    const uint64_t* in_place = nullptr;
    size_t in_place_words = 0;

    // The message's routed words, wherever they are.
    std::span<const uint64_t> routed() const {
        return in_place != nullptr ? std::span<const uint64_t>(in_place, in_place_words)
                                   : std::span<const uint64_t>(words);
    }
    // Copies words held in the input into the item, which then outlives the input's next feed.
    void keep();
};

class ClientInput {
  public:
    // Adds received bytes. Bytes beyond a whole word wait for the rest of their word.
    void feed(const char* bytes, size_t n);
    // Room for `n` more bytes behind those buffered, for a receive straight into the input (no
    // copy on the way); filled(k) then adds the first k of them. The room is valid until the
    // next call of room() or feed().
    char* room(size_t n);
    void filled(size_t k) { end_ += k; }
    // The next complete item, Item::none when more bytes are needed. After Item::garbage the
    // input is unusable. A message's words may stay in the input (see Parsed::routed()).
    Parsed next();
    // Bytes received and not yet taken apart.
    size_t buffered() const { return end_ - start_; }
    // Hands back the words of a message that has gone to the link: the next message is
    // assembled in them, so a stream of large requests reuses one allocation.
    void recycle(std::vector<uint64_t>&& words);

  private:
    bool peek_word(size_t index, uint64_t* w) const;
    Parsed control(uint64_t head);
    Parsed message();
    Parsed whole_message();

    // Received bytes in words, so that message words are taken out whole; start_ stays a
    // multiple of 8 (only whole words are taken), end_ need not be.
    std::unique_ptr<uint64_t[]> words_;
    size_t capacity_ = 0;  // bytes
    size_t start_ = 0;
    size_t end_ = 0;
    uint32_t data_left_ = 0;         // words of the current data frame not yet taken
    std::vector<uint64_t> partial_;  // the routed message being assembled
    uint32_t message_words_ = 0;     // its total words, 0 before its first word
    bool broken_ = false;
};
}  // namespace hub

#endif
