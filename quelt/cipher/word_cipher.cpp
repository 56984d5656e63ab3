/*
 * Builds Trivium key and IV pairs from a 32-bit init_key or a 20-byte comm_key, and keys
 * WordCipher by reversing each 10-byte array before handing it to the core. Temporaries holding
 * key material are zeroed with volatile stores, so the compiler cannot drop the writes to buffers
 * about to go dead.
 */
#include "word_cipher.h"

namespace quelt::crypto {

namespace {

// Writes x most significant byte first: 0x12345678 becomes 12 34 56 78.
void put_be32(std::uint8_t* p, std::uint32_t x) {
    p[0] = static_cast<std::uint8_t>(x >> 24);
    p[1] = static_cast<std::uint8_t>(x >> 16);
    p[2] = static_cast<std::uint8_t>(x >> 8);
    p[3] = static_cast<std::uint8_t>(x);
}

void wipe_bytes(std::uint8_t* p, std::size_t n) {
    volatile std::uint8_t* v = p;
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

void CipherKeyIv::wipe() {
    wipe_bytes(key.data(), key.size());
    wipe_bytes(iv.data(), iv.size());
}

CipherKeyIv cipher_config_key_iv(std::uint32_t v) {
    const std::uint8_t b0 = static_cast<std::uint8_t>(v);
    const std::uint8_t b1 = static_cast<std::uint8_t>(v >> 8);
    const std::uint8_t b2 = static_cast<std::uint8_t>(v >> 16);
    const std::uint8_t b3 = static_cast<std::uint8_t>(v >> 24);
    CipherKeyIv k;
    put_be32(&k.key[0], v);
    // v is uint32_t, so v << 7 loses the bits shifted past bit 31; the arithmetic is modulo 2^32
    // as specified.
    put_be32(&k.key[4], v ^ (v << 7) ^ (v >> 11));
    k.key[8] = b0 ^ b2;
    k.key[9] = b1 ^ b3;
    put_be32(&k.iv[0], ~v);
    put_be32(&k.iv[4], v ^ (v >> 5) ^ (v << 13));
    k.iv[8] = b0 ^ b1;
    k.iv[9] = b2 ^ b3;
    return k;
}

CipherKeyIv cipher_comm_key_iv(const std::uint8_t comm_key[kCommKeyBytes]) {
    CipherKeyIv k;
    for (std::size_t i = 0; i < kTriviumKeyBytes; ++i) k.key[i] = comm_key[i];
    // iv[0..8] take comm_key[11..19], iv[9] repeats comm_key[11], and comm_key[10] is never read.
    for (std::size_t i = 0; i < 9; ++i) k.iv[i] = comm_key[11 + i];
    k.iv[9] = comm_key[11];
    return k;
}

void WordCipher::init(const std::uint8_t key[kTriviumKeyBytes],
                      const std::uint8_t iv[kTriviumIvBytes]) {
    std::uint8_t rk[kTriviumKeyBytes];
    std::uint8_t riv[kTriviumIvBytes];
    // rk[0] = key[9] down to rk[9] = key[0], the tenth byte first; riv is built the same way.
    for (std::size_t i = 0; i < kTriviumKeyBytes; ++i) rk[i] = key[kTriviumKeyBytes - 1 - i];
    for (std::size_t i = 0; i < kTriviumIvBytes; ++i) riv[i] = iv[kTriviumIvBytes - 1 - i];
    core_.init(rk, riv);
    // The reversed arrays are key material on the stack, cleared once the core has been keyed.
    wipe_bytes(rk, sizeof rk);
    wipe_bytes(riv, sizeof riv);
}

}  // namespace quelt::crypto
