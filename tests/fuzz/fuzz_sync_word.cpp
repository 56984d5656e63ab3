// The bitstream format detection over arbitrary bytes, fed in pieces whose sizes the input
// chooses: it must find what a plain search over the whole buffer finds, and stop right after it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "modules/config_if/sync_word.h"

namespace {
using Found = quelt::SyncWordFinder::Found;

// First occurrence of either form of the word: its kind and the offset just behind it.
std::pair<Found, size_t> reference(const uint8_t* data, size_t size) {
    static constexpr std::array<uint8_t, 4> plain = {0xAA, 0x99, 0x55, 0x66};
    static constexpr std::array<uint8_t, 4> swapped = {0x55, 0x99, 0xAA, 0x66};
    const uint8_t* end = data + size;
    const uint8_t* p = std::search(data, end, plain.begin(), plain.end());
    const uint8_t* s = std::search(data, end, swapped.begin(), swapped.end());
    if (p == end && s == end) return {Found::not_yet, size};
    if (p < s) return {Found::plain, size_t(p - data) + 4};
    return {Found::swapped, size_t(s - data) + 4};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the piece size (1..256), as a chunked file read would cut the stream.
    const size_t piece = size_t{data[0]} + 1;
    ++data;
    --size;
    quelt::SyncWordFinder finder;
    size_t taken = 0;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        const size_t got = finder.feed(data + at, n);
        taken += got;
        if (got < n && finder.found() == Found::not_yet) std::abort();
    }
    const auto [want, behind] = reference(data, size);
    if (finder.found() != want || taken != behind) std::abort();
    return 0;
}
