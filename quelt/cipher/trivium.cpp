#include "trivium.h"

#include <bit>
#include <cstring>

#include "trivium_wide.h"

namespace quelt::crypto {

static_assert(std::endian::native == std::endian::little,
              "keystream blocks are stored with memcpy as little-endian words");

namespace {

// Places register tap i (1-based, i <= 128) into the two-word layout described in trivium.h.
void set_tap(std::uint64_t& x0, std::uint64_t& x1, unsigned i) {
    if (i <= 64) {
        x0 |= std::uint64_t{1} << (64 - i);
    } else {
        x1 |= std::uint64_t{1} << (128 - i);
    }
}

}  // namespace

void Trivium::init(const std::uint8_t key[kTriviumKeyBytes],
                   const std::uint8_t iv[kTriviumIvBytes]) {
    wipe();
    // eSTREAM reference layout: read the 10 key bytes as an 80-bit little-endian number (bit n =
    // bit n % 8 of byte n / 8); its bit n goes to state bit s_(80-n), so s1 = bit 7 of byte 9 and
    // s80 = bit 0 of byte 0. The IV fills s94..s173 the same way; s286 = s287 = s288 = 1.
    for (unsigned n = 0; n < 80; ++n) {
        if ((key[n / 8] >> (n % 8)) & 1u) set_tap(r_.a0, r_.a1, 80 - n);
        if ((iv[n / 8] >> (n % 8)) & 1u) set_tap(r_.b0, r_.b1, 80 - n);
    }
    set_tap(r_.c0, r_.c1, 109);
    set_tap(r_.c0, r_.c1, 110);
    set_tap(r_.c0, r_.c1, 111);
    static_assert(kTriviumWarmupSteps % 64 == 0);
    Regs r = r_;
    for (unsigned s = 0; s < kTriviumWarmupSteps / 64; ++s) step(r);
    r_ = r;
}

void Trivium::next_bytes(std::uint8_t* out, std::size_t n) {
    while (buffered_ != 0 && n != 0) {
        *out++ = static_cast<std::uint8_t>(buf_);
        buf_ >>= 8;
        --buffered_;
        --n;
    }
    const std::size_t full = n / 8;
    std::memset(out, 0, 8 * full);
    xor_blocks(r_, out, out, full);
    blocks_ += full;
    out += 8 * full;
    n -= 8 * full;
    if (n != 0) {
        const std::uint64_t z = step(r_);
        ++blocks_;
        std::memcpy(out, &z, n);
        buf_ = z >> (8 * n);
        buffered_ = static_cast<std::uint32_t>(8 - n);
    }
}

void Trivium::xor_bytes(std::uint8_t* buf, std::size_t n) {
    xor_bytes_from(buf, buf, n);
}

void Trivium::xor_bytes_from(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    while (buffered_ != 0 && n != 0) {
        *dst++ = *src++ ^ static_cast<std::uint8_t>(buf_);
        buf_ >>= 8;
        --buffered_;
        --n;
    }
    const std::size_t full = n / 8;
    xor_blocks(r_, src, dst, full);
    blocks_ += full;
    src += 8 * full;
    dst += 8 * full;
    n -= 8 * full;
    if (n != 0) {
        const std::uint64_t z = step(r_);
        ++blocks_;
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = src[i] ^ static_cast<std::uint8_t>(z >> (8 * i));
        buf_ = z >> (8 * n);
        buffered_ = static_cast<std::uint32_t>(8 - n);
    }
}

void Trivium::xor_words(std::uint64_t* words, std::size_t count) {
    // Words are little-endian, so a word's keystream is the next 8 bytes in memory order.
    xor_bytes(reinterpret_cast<std::uint8_t*>(words), 8 * count);
}

void Trivium::xor_words_from(const std::uint64_t* src, std::uint64_t* dst, std::size_t count) {
    xor_bytes_from(reinterpret_cast<const std::uint8_t*>(src), reinterpret_cast<std::uint8_t*>(dst),
                   8 * count);
}

void Trivium::xor_blocks(Regs& state, const std::uint8_t* src, std::uint8_t* dst,
                         std::size_t blocks) {
    const std::size_t wide = detail::trivium_wide_blocks(blocks);
    if (wide != 0) detail::trivium_wide_xor(state, src, dst, wide);
    Regs r = state;
    for (std::size_t i = wide; i < blocks; ++i) {
        std::uint64_t w;
        std::memcpy(&w, src + 8 * i, 8);
        w ^= step(r);
        std::memcpy(dst + 8 * i, &w, 8);
    }
    state = r;
}

void Trivium::wipe() {
    // volatile stores so the compiler cannot drop the clearing of a dying object.
    volatile std::uint64_t* p[] = {&r_.a0, &r_.a1, &r_.b0, &r_.b1, &r_.c0, &r_.c1, &buf_, &blocks_};
    for (auto* q : p) *q = 0;
    buffered_ = 0;
}

}  // namespace quelt::crypto
