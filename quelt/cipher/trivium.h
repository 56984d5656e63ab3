/* Trivium stream cipher core (private to libquelt).
 *
 * The eSTREAM reference byte interface: an 80-bit key and an 80-bit IV of 10 bytes each (each
 * read as a little-endian 80-bit number whose bit n becomes state bit s_(80-n)); 1,152 warm-up
 * steps (4 x 288); keystream bytes with the first keystream bit in bit 0 of the first byte. This is
 * the raw core: the rule that key and IV enter in reversed byte order belongs to
 * quelt::crypto::WordCipher (word_cipher.h).
 *
 * The state is bit-sliced: each of the three shift registers is kept as the last 128 bits fed
 * into it, in two 64-bit words, and one step produces 64 keystream bits (every tap lies at least
 * 66 positions deep, so the 64 new bits of a step never feed each other).
 *
 * The object is trivially copyable, 72 bytes, with no pointers: copying it snapshots the
 * keystream position, so a caller can encrypt with a copy and store the copy back only after
 * the data was sent. A zero-filled object is a valid, unkeyed generator (all-zero keystream).
 */
#ifndef QUELT_ENCRYPTION_TRIVIUM_H
#define QUELT_ENCRYPTION_TRIVIUM_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quelt::crypto {

inline constexpr std::size_t kTriviumKeyBytes = 10;
inline constexpr std::size_t kTriviumIvBytes = 10;
inline constexpr unsigned kTriviumWarmupSteps = 1152;

/* The three shift registers of the bit-sliced core. Register X: x0 bit j = bit fed in 64 - j
 * steps ago (so tap x_i, i <= 64, is bit 64 - i), x1 the 64 bits fed before (tap x_i,
 * 64 < i <= 128, is bit 128 - i). */
struct TriviumRegs {
    std::uint64_t a0, a1, b0, b1, c0, c1;
};

class Trivium {
  public:
    /* Unkeyed: all-zero state. */
    Trivium() = default;
    /* Keys the core with the eSTREAM byte layout (no byte reversal) and runs the warm-up. */
    Trivium(const std::uint8_t key[kTriviumKeyBytes], const std::uint8_t iv[kTriviumIvBytes]) {
        init(key, iv);
    }

    void init(const std::uint8_t key[kTriviumKeyBytes], const std::uint8_t iv[kTriviumIvBytes]);

    /* Writes the next n keystream bytes to out (n may be any count, out any alignment). */
    void next_bytes(std::uint8_t* out, std::size_t n);
    /* XORs the next n keystream bytes onto buf in place. */
    void xor_bytes(std::uint8_t* buf, std::size_t n);

    /* The next 8 keystream bytes read little-endian: the first byte lands in bits 0-7. */
    std::uint64_t next_word() {
        if (buffered_ == 0) {
            ++blocks_;
            return step(r_);
        }
        const std::uint64_t z = step(r_);
        ++blocks_;
        const unsigned used = 8u * buffered_;  // 8..56
        const std::uint64_t w = buf_ | (z << used);
        buf_ = z >> (64u - used);
        return w;
    }

    /* words[i] ^= next_word() for i = 0 .. count-1 in ascending order. */
    void xor_words(std::uint64_t* words, std::size_t count);
    /* dst[i] = src[i] ^ next_word() for i = 0 .. count-1: a copy enciphered in the same pass.
     * src and dst are the same or do not overlap. */
    void xor_words_from(const std::uint64_t* src, std::uint64_t* dst, std::size_t count);

    /* Keystream bytes handed out since keying. */
    std::uint64_t position() const { return 8u * blocks_ - buffered_; }

    /* Zeroes the state (for callers that want key material gone). */
    void wipe();

  private:
    using Regs = TriviumRegs;

    /* dst = src ^ the next n keystream bytes (src == dst or no overlap). */
    void xor_bytes_from(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
    /* dst = src ^ the keystream of `blocks` whole steps, 8 bytes a step (any alignment; src ==
     * dst or no overlap), on the widest path the processor offers. */
    static void xor_blocks(Regs& r, const std::uint8_t* src, std::uint8_t* dst, std::size_t blocks);

    /* Tap k from the register words x0 (newer) and x1 as two plain shifts and an OR. The empty
     * asm hides the pattern, which the compiler would otherwise fold into a double shift. */
    static std::uint64_t split_tap(std::uint64_t x0, std::uint64_t x1, unsigned k) {
        std::uint64_t high = x0 << (k - 64);
        __asm__("" : "+r"(high));
        return high | (x1 >> (128 - k));
    }

    /* One bit-sliced step: returns 64 keystream bits (bit j = keystream bit j of this block) and
     * shifts 64 new bits into each register. Bulk loops run it on a local copy of the registers,
     * so the compiler keeps them in machine registers (output pointers may alias *this). */
    static std::uint64_t step(Regs& r) {
        // Tap k (64 < k < 128 for every tap) over the 64 steps of a block: bit j is the register
        // bit at depth k at step j, i.e. the bit fed k - j steps before the block started.
        // Eight taps are one double-shift instruction each; the other seven are two plain shifts
        // and an OR. Double shifts all go to one execution port, plain shifts to two others: the
        // split keeps three ports busy instead of queueing fifteen double shifts on one.
#define QUELT_TRIV_TAP(x, k)                                                                \
    static_cast<std::uint64_t>(((static_cast<unsigned __int128>(r.x##0) << 64) | r.x##1) >> \
                               (128 - (k)))
#define QUELT_TRIV_SPLIT_TAP(x, k) split_tap(r.x##0, r.x##1, k)
        const std::uint64_t a66 = QUELT_TRIV_SPLIT_TAP(a, 66);
        const std::uint64_t a69 = QUELT_TRIV_SPLIT_TAP(a, 69);
        const std::uint64_t a91 = QUELT_TRIV_SPLIT_TAP(a, 91);
        const std::uint64_t a92 = QUELT_TRIV_SPLIT_TAP(a, 92);
        const std::uint64_t a93 = QUELT_TRIV_SPLIT_TAP(a, 93);
        const std::uint64_t b69 = QUELT_TRIV_TAP(b, 69);
        const std::uint64_t b78 = QUELT_TRIV_TAP(b, 78);
        const std::uint64_t b82 = QUELT_TRIV_TAP(b, 82);
        const std::uint64_t b83 = QUELT_TRIV_TAP(b, 83);
        const std::uint64_t b84 = QUELT_TRIV_TAP(b, 84);
        const std::uint64_t c66 = QUELT_TRIV_SPLIT_TAP(c, 66);
        const std::uint64_t c87 = QUELT_TRIV_SPLIT_TAP(c, 87);
        const std::uint64_t c109 = QUELT_TRIV_TAP(c, 109);
        const std::uint64_t c110 = QUELT_TRIV_TAP(c, 110);
        const std::uint64_t c111 = QUELT_TRIV_TAP(c, 111);
#undef QUELT_TRIV_TAP
#undef QUELT_TRIV_SPLIT_TAP
        const std::uint64_t t1 = a66 ^ a93;
        const std::uint64_t t2 = b69 ^ b84;
        const std::uint64_t t3 = c66 ^ c111;
        const std::uint64_t z = t1 ^ t2 ^ t3;
        r.a1 = r.a0;
        r.a0 = t3 ^ (c109 & c110) ^ a69;
        r.b1 = r.b0;
        r.b0 = t1 ^ (a91 & a92) ^ b78;
        r.c1 = r.c0;
        r.c0 = t2 ^ (b82 & b83) ^ c87;
        return z;
    }

    Regs r_{};
    std::uint64_t buf_ = 0;       // unconsumed keystream bytes of the last block, first at bits 0-7
    std::uint32_t buffered_ = 0;  // number of bytes in buf_ (0..7)
    std::uint32_t pad_ = 0;
    std::uint64_t blocks_ = 0;  // 8-byte blocks generated since keying
};

static_assert(std::is_trivially_copyable_v<Trivium>);
static_assert(std::is_standard_layout_v<Trivium>);

}  // namespace quelt::crypto

#endif
