/* The word cipher of the encryption modules (docs/hardware-side.md), shared by libquelt and the
 * emulator and private to them.
 *
 * - Keying: key and IV bytes enter the Trivium core in reversed byte order (the tenth byte
 *   first), then the 1,152 warm-up steps run.
 * - A 64-bit message word is XORed with the next 8 keystream bytes read little-endian (first
 *   keystream byte onto bits 0-7). En- and decryption are the same operation.
 * - The configuration key and IV are derived from the module's init_key, the communication key
 *   and IV from the 20-byte comm_key.
 *
 * WordCipher is trivially copyable (one Trivium state, no pointers), so a record holding it may
 * be copied or cleared with memcpy/memset. To encrypt without committing the keystream position:
 *     WordCipher tmp = module.downstream;  tmp.xor_words(copy, n);
 *     if (send(copy) succeeded) module.downstream = tmp;
 *
 * Nothing here logs; callers must never log key, IV, comm_key or init_key values.
 */
#ifndef QUELT_ENCRYPTION_WORD_CIPHER_H
#define QUELT_ENCRYPTION_WORD_CIPHER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "trivium.h"

namespace quelt::crypto {

inline constexpr std::size_t kCommKeyBytes = 20;

/* A 10-byte key and a 10-byte IV in the order the module record keeps them (before the byte
 * reversal of keying). Key material: wipe() it when done. */
struct CipherKeyIv {
    std::array<std::uint8_t, kTriviumKeyBytes> key{};
    std::array<std::uint8_t, kTriviumIvBytes> iv{};
    void wipe();
};

/* Configuration key and IV from init_key v (docs/hardware-side.md: b0 = v & 0xFF .. b3 = v >> 24,
 * BE32 most significant byte first, arithmetic modulo 2^32):
 *   key = BE32(v) | BE32(v ^ (v << 7) ^ (v >> 11)) | (b0 ^ b2) | (b1 ^ b3)
 *   IV  = BE32(~v) | BE32(v ^ (v >> 5) ^ (v << 13)) | (b0 ^ b1) | (b2 ^ b3) */
CipherKeyIv cipher_config_key_iv(std::uint32_t init_key);

/* Communication key and IV from comm_key: key = comm_key[0..9]; IV = comm_key[11..19] followed
 * by comm_key[11] again (comm_key[10] is not used). */
CipherKeyIv cipher_comm_key_iv(const std::uint8_t comm_key[kCommKeyBytes]);

class WordCipher {
  public:
    /* Unkeyed (all-zero state; its keystream is all zeros). */
    WordCipher() = default;
    WordCipher(const std::uint8_t key[kTriviumKeyBytes], const std::uint8_t iv[kTriviumIvBytes]) {
        init(key, iv);
    }
    explicit WordCipher(const CipherKeyIv& k) { init(k.key.data(), k.iv.data()); }

    /* Keys the generator: key and IV reversed (tenth byte first) into the core, then warm-up. */
    void init(const std::uint8_t key[kTriviumKeyBytes], const std::uint8_t iv[kTriviumIvBytes]);
    void init(const CipherKeyIv& k) { init(k.key.data(), k.iv.data()); }

    /* The next n keystream bytes. */
    void next_bytes(std::uint8_t* out, std::size_t n) { core_.next_bytes(out, n); }
    /* The next 8 keystream bytes as a little-endian word. */
    std::uint64_t next_word() { return core_.next_word(); }
    /* Returns word ^ next_word(). */
    std::uint64_t crypt_word(std::uint64_t word) { return word ^ core_.next_word(); }
    /* words[i] ^= next_word() for i = 0 .. count-1, ascending. */
    void xor_words(std::uint64_t* words, std::size_t count) { core_.xor_words(words, count); }
    /* dst[i] = src[i] ^ next_word() for i = 0 .. count-1 (src == dst or no overlap). */
    void xor_words_from(const std::uint64_t* src, std::uint64_t* dst, std::size_t count) {
        core_.xor_words_from(src, dst, count);
    }

    /* Keystream bytes consumed since keying (equal positions of two generators keyed alike mean
     * they are in step). */
    std::uint64_t position() const { return core_.position(); }

    void wipe() { core_.wipe(); }

  private:
    Trivium core_;
};

static_assert(std::is_trivially_copyable_v<WordCipher>);
static_assert(std::is_standard_layout_v<WordCipher>);

}  // namespace quelt::crypto

#endif
