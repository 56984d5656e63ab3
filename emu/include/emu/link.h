// The link side of the emulator: routing-header framing of outgoing messages and the receiver's
// word-stream deframer. Pure code, no I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "emu/types.h"

namespace vemu {

// Words on the link for a message from (or to) module `addr`: one routing header per level
// (command 4, parameter = port, tag copied from `header`, length = all words behind it), then
// `header` and the payload. The header is sent as given (it may be deliberately invalid).
std::vector<uint64_t> frame(const Addr& addr, uint64_t header,
                            const std::vector<uint64_t>& payload);
// The same words into `out`, replacing what it held; its memory is reused (a sender that frames
// one reply after another allocates nothing once `out` has grown to the largest).
void frame_into(std::vector<uint64_t>& out, const Addr& addr, uint64_t header,
                const std::vector<uint64_t>& payload);

// Payload words for a zero-terminated text (bytes packed little-endian, zero padded).
std::vector<uint64_t> text_payload(const std::string& text);

// Splits a word stream into messages the way a receiver does: words that are not a valid header
// while a header is expected are dropped one at a time; a valid header is followed by the
// `length` words it announces.
class Deframer {
  public:
    // Called with the whole routed message (outermost header first). The words are the
    // deframer's own, handed over: the callee may change them in place (deciphering) instead of
    // copying a message of up to half a megabyte.
    using MessageFn = std::function<void(std::vector<uint64_t>&)>;
    // Called for every word dropped while looking for a header.
    using DropFn = std::function<void(uint64_t)>;

    Deframer(MessageFn on_message, DropFn on_drop)
        : on_message_(std::move(on_message)), on_drop_(std::move(on_drop)) {}
    void push(uint64_t word) { push(&word, 1); }
    // Takes a run of words; the words of a message are copied in one piece.
    void push(const uint64_t* words, size_t count);
    // Discards a partly received message (used when a connection ends).
    void reset() { buf_.clear(); }
    // While a message is handed out: the words of the current run behind it (more requests of
    // the same receive, or the start of one), so a receiver can tell the last of a batch.
    size_t words_behind() const { return behind_; }

  private:
    MessageFn on_message_;
    DropFn on_drop_;
    std::vector<uint64_t> buf_;
    size_t need_ = 0;
    size_t behind_ = 0;
};

// Takes the routing headers off a complete routed message. False when they do not parse
// (bad header, length mismatch, more than 127 levels); uses quelt_message_parse.
bool unroute(const std::vector<uint64_t>& words, Message& out);

}  // namespace vemu
