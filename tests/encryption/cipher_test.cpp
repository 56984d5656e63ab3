// The word cipher of the encryption modules: keying order, word layout, key/IV derivation and
// the encrypt-a-copy pattern of an encrypted commit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "trivium_ref.h"
#include "word_cipher.h"

using quelt::crypto::cipher_comm_key_iv;
using quelt::crypto::cipher_config_key_iv;
using quelt::crypto::CipherKeyIv;
using quelt::crypto::WordCipher;

namespace {

using Bytes10 = std::array<std::uint8_t, 10>;

// Keying reverses the byte order: the key 00..00 80 enters the core as the eSTREAM key
// 80 00..00, whose published stream begins 38 EB 86 FF 73 0D 7A 9C. The first word is those
// bytes read little-endian.
TEST(WordCipher, KeysInReversedByteOrder) {
    const Bytes10 key = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    const Bytes10 iv = {};
    WordCipher c(key.data(), iv.data());
    EXPECT_EQ(c.next_word(), 0x9C7A0D73FF86EB38ull);
    EXPECT_EQ(c.next_word(), 0x0D5420443AF18DAFull);
    EXPECT_EQ(c.position(), 16u);
}

// Reversal applies to the IV as well: against the bit-serial reference keyed with both reversed.
TEST(WordCipher, WordsAreLittleEndianKeystreamOfReversedKeyAndIv) {
    const Bytes10 key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32};
    const Bytes10 iv = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69};
    Bytes10 rkey, riv;
    for (int i = 0; i < 10; ++i) rkey[i] = key[9 - i], riv[i] = iv[9 - i];
    RefTrivium ref(rkey.data(), riv.data());
    WordCipher c(key.data(), iv.data());
    std::vector<std::uint64_t> words(33, 0);
    words[0] = c.next_word();
    c.xor_words(words.data() + 1, words.size() - 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint64_t expected = 0;
        for (int j = 0; j < 8; ++j) expected |= std::uint64_t{ref.next_byte()} << 8 * j;
        EXPECT_EQ(words[i], expected) << "word " << i;
    }
}

TEST(WordCipher, SecondGeneratorKeyedAlikeDecrypts) {
    const auto k = cipher_config_key_iv(0xCAFEF00Du);
    WordCipher down(k), up(k);
    std::vector<std::uint64_t> msg = {0, 1, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull, 42};
    auto wire = msg;
    down.xor_words(wire.data(), 2);
    wire[2] = down.crypt_word(wire[2]);
    down.xor_words(wire.data() + 3, 2);
    EXPECT_NE(wire, msg);
    for (auto& w : wire) w = up.crypt_word(w);
    EXPECT_EQ(wire, msg);
}

// A failed encrypted commit must not encrypt the buffered words twice. The
// caller encrypts with a copy and stores the copy back only after a successful send.
TEST(WordCipher, FailedSendKeepsPositionRetryEncryptsAlike) {
    const auto k = cipher_config_key_iv(7);
    WordCipher stored(k), module_side(k);
    const std::vector<std::uint64_t> buffered = {0x11, 0x22, 0x33};

    auto attempt = [&](bool send_ok) {
        WordCipher tmp = stored;
        auto copy = buffered;
        tmp.xor_words(copy.data(), copy.size());
        if (send_ok) stored = tmp;
        return copy;
    };
    const auto first = attempt(false);
    EXPECT_EQ(stored.position(), 0u);
    const auto second = attempt(true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(stored.position(), 24u);

    auto received = second;
    module_side.xor_words(received.data(), received.size());
    EXPECT_EQ(received, buffered);
}

// init_key derivation, expected bytes worked out by hand from the formula in docs/hardware-side.md:
//   v = 0:          v^(v<<7)^(v>>11) = 0, ~v = FFFFFFFF, v^(v>>5)^(v<<13) = 0, byte XORs 0.
//   v = FFFFFFFF:   FFFFFFFF ^ FFFFFF80 ^ 001FFFFF = 001FFF80; ~v = 0;
//                   FFFFFFFF ^ 07FFFFFF ^ FFFFE000 = 07FFE000; every byte XOR is FF^FF = 0.
//   v = 12345678:   12345678 ^ 1A2B3C00 ^ 0002468A = 081D2CF2; ~v = EDCBA987;
//                   12345678 ^ 0091A2B3 ^ 8ACF0000 = 986AF4CB;
//                   b0^b2 = 78^34 = 4C, b1^b3 = 56^12 = 44, b0^b1 = 78^56 = 2E, b2^b3 = 34^12 = 26.
TEST(CipherKeyDerivation, ConfigKeyFromInitKey) {
    struct Case {
        std::uint32_t v;
        Bytes10 key, iv;
    };
    const Case cases[] = {
        {0x00000000u, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        {0xFFFFFFFFu,
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x1F, 0xFF, 0x80, 0x00, 0x00},
         {0x00, 0x00, 0x00, 0x00, 0x07, 0xFF, 0xE0, 0x00, 0x00, 0x00}},
        {0x12345678u,
         {0x12, 0x34, 0x56, 0x78, 0x08, 0x1D, 0x2C, 0xF2, 0x4C, 0x44},
         {0xED, 0xCB, 0xA9, 0x87, 0x98, 0x6A, 0xF4, 0xCB, 0x2E, 0x26}},
    };
    for (const auto& c : cases) {
        const CipherKeyIv k = cipher_config_key_iv(c.v);
        EXPECT_EQ(k.key, c.key) << std::hex << c.v;
        EXPECT_EQ(k.iv, c.iv) << std::hex << c.v;
    }
}

TEST(CipherKeyDerivation, CommKeyAndIvFromCommKey) {
    std::uint8_t comm_key[20];
    for (int i = 0; i < 20; ++i) comm_key[i] = static_cast<std::uint8_t>(0xA0 + i);
    const CipherKeyIv k = cipher_comm_key_iv(comm_key);
    EXPECT_EQ(k.key, (Bytes10{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}));
    // Bytes 11 .. 19, then byte 11 again; byte 10 (AA) is not used.
    EXPECT_EQ(k.iv, (Bytes10{0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xAB}));
}

}  // namespace
