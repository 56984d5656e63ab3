// Finder of the Xilinx synchronisation word in a bitstream fed in pieces of any size: AA 99 55 66
// marks a file whose bytes the SelectMAP port takes as they come, 55 99 AA 66 one whose bytes
// must be bit-reversed. Every position of the stream is a candidate, overlapping partial matches
// included, so the answer is that of a plain search for the first occurrence of either word.
#ifndef QUELT_MODULES_SYNC_WORD_H
#define QUELT_MODULES_SYNC_WORD_H

#include <cstddef>
#include <cstdint>

namespace quelt {

class SyncWordFinder {
  public:
    enum class Found { not_yet, plain, swapped };

    // Feeds `n` more bytes; returns how many it took (all of them unless the word was completed
    // by the last byte taken). Once found, further bytes are not taken.
    size_t feed(const uint8_t* bytes, size_t n) {
        size_t i = 0;
        while (i < n && found_ == Found::not_yet) {
            window_ = (window_ << 8) | bytes[i++];
            if (seen_ < 4) ++seen_;
            if (seen_ == 4 && window_ == kPlain) found_ = Found::plain;
            if (seen_ == 4 && window_ == kSwapped) found_ = Found::swapped;
        }
        return i;
    }
    Found found() const { return found_; }

  private:
    static constexpr uint32_t kPlain = 0xAA995566u;
    static constexpr uint32_t kSwapped = 0x5599AA66u;
    uint32_t window_ = 0;
    unsigned seen_ = 0;
    Found found_ = Found::not_yet;
};

}  // namespace quelt

#endif
