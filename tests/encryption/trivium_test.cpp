// The bit-sliced Trivium core against the published eSTREAM vectors and a bit-serial reference.
#include "trivium.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "trivium_ref.h"
#include "trivium_wide.h"

using quelt::crypto::Trivium;
using quelt::crypto::detail::trivium_use_wide;

namespace {

// Runs a check on every keystream path this processor has: the wide one where it exists, and
// the scalar one always. Both must give the published keystream.
template <typename F>
void on_every_path(F&& check) {
    if (trivium_use_wide(true)) {
        SCOPED_TRACE("wide path");
        check();
    }
    trivium_use_wide(false);
    {
        SCOPED_TRACE("scalar path");
        check();
    }
    trivium_use_wide(true);
}

void check_against_reference();

std::vector<std::uint8_t> hex_bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct Vector {
    const char* key;
    const char* iv;
    const char* stream;  // first keystream bytes
};

// vectors/trivium.txt (eSTREAM, key and IV first byte first, keystream bytes in output order).
const Vector kVectors[] = {
    {"80000000000000000000", "00000000000000000000",
     "38EB86FF730D7A9CAF8DF13A4420540DBB7B651464C87501552041C249F29A64"
     "D2FBF515610921EBE06C8F92CECF7F8098FF20CCCC6A62B97BE8EF7454FC80F9"},
    {"00000000000000000000", "00000000000000000000",
     "FBE0BF265859051B517A2E4E239FC97F563203161907CF2DE7A8790FA1B2E9CD"
     "F75292030268B7382B4C1A759AA2599A285549986E74805903801A4CB5A5D4F2"},
};

void expect_vector(const std::string& key_hex, const std::string& iv_hex,
                   const std::string& stream_hex) {
    SCOPED_TRACE("key " + key_hex + " iv " + iv_hex);
    const auto key = hex_bytes(key_hex);
    const auto iv = hex_bytes(iv_hex);
    const auto expected = hex_bytes(stream_hex);
    ASSERT_EQ(key.size(), 10u);
    ASSERT_EQ(iv.size(), 10u);

    on_every_path([&] {
        Trivium fast(key.data(), iv.data());
        std::vector<std::uint8_t> got(expected.size());
        fast.next_bytes(got.data(), got.size());
        EXPECT_EQ(got, expected);
        // The same keystream XORed onto words in place (little-endian: first byte in bits 0-7).
        Trivium words_cipher(key.data(), iv.data());
        std::vector<std::uint64_t> words(expected.size() / 8, 0);
        words_cipher.xor_words(words.data(), words.size());
        std::vector<std::uint8_t> from_words(8 * words.size());
        std::memcpy(from_words.data(), words.data(), from_words.size());
        EXPECT_TRUE(std::equal(from_words.begin(), from_words.end(), expected.begin()));
    });

    RefTrivium ref(key.data(), iv.data());
    std::vector<std::uint8_t> ref_got(expected.size());
    for (auto& b : ref_got) b = ref.next_byte();
    EXPECT_EQ(ref_got, expected) << "the test's reference itself disagrees with the vector";
}

TEST(Trivium, PublishedVectors) {
    for (const auto& v : kVectors) expect_vector(v.key, v.iv, v.stream);
}

// Every vector of the shared vector file, so vectors added there are checked too.
TEST(Trivium, VectorFile) {
    std::ifstream in(TRIVIUM_VECTORS_FILE);
    ASSERT_TRUE(in) << "no vector file at " << TRIVIUM_VECTORS_FILE;
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key, iv, stream;
        fields >> key >> iv >> stream;
        if (stream.empty()) continue;
        expect_vector(key, iv, stream);
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

// Long streams from random keys and IVs, drawn in odd chunk sizes through every output call, must
// equal the bit-serial reference byte for byte, and position() must count the bytes handed out.
TEST(Trivium, MatchesBitSerialReference) {
    on_every_path([] { check_against_reference(); });
}

// Long runs of words in place, of every length around the wide path's unrolling and its
// minimum, starting at every offset within a step, continue the one keystream seamlessly.
TEST(Trivium, LongWordRunsMatchTheReference) {
    on_every_path([] {
        const std::uint8_t key[10] = {0x3C, 0x91, 0x07, 0xAA, 0x55, 0x12, 0xE4, 0x6B, 0x00, 0xFF};
        const std::uint8_t iv[10] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32};
        RefTrivium ref(key, iv);
        std::vector<std::uint8_t> expected(64 * 1024);
        for (auto& b : expected) b = ref.next_byte();
        Trivium fast(key, iv);
        std::size_t at = 0;
        for (std::size_t count : {5u, 6u, 7u, 8u, 9u, 47u, 48u, 49u, 50u, 97u, 1000u, 2049u}) {
            if (count % 2 == 0) {  // a byte first, so the word run starts off a step
                std::uint8_t b;
                fast.next_bytes(&b, 1);
                ASSERT_EQ(b, expected[at]);
                ++at;
            }
            std::vector<std::uint64_t> words(count, 0);
            fast.xor_words(words.data(), count);
            std::vector<std::uint8_t> got(8 * count);
            std::memcpy(got.data(), words.data(), got.size());
            ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + at))
                << count << " words at byte " << at;
            at += got.size();
        }
    });
}

void check_against_reference() {
    std::mt19937_64 rng(20240611);
    const std::size_t lengths[] = {1, 7, 13, 1001, 65537, 250003};
    for (int key_no = 0; key_no < 6; ++key_no) {
        std::uint8_t key[10], iv[10];
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        for (auto& b : iv) b = static_cast<std::uint8_t>(rng());
        const std::size_t total = lengths[key_no];
        SCOPED_TRACE("key #" + std::to_string(key_no) + " length " + std::to_string(total));

        RefTrivium ref(key, iv);
        std::vector<std::uint8_t> expected(total + 96);  // word calls may run past total
        for (auto& b : expected) b = ref.next_byte();

        Trivium fast(key, iv);
        std::vector<std::uint8_t> got;
        std::uniform_int_distribution<int> chunk(1, 37);
        std::uniform_int_distribution<int> call(0, 4);
        while (got.size() < total) {
            const std::size_t n = std::min<std::size_t>(chunk(rng), total - got.size());
            const std::size_t at = got.size();
            switch (call(rng)) {
                case 0:  // plain bytes
                    got.resize(at + n);
                    fast.next_bytes(got.data() + at, n);
                    break;
                case 1: {  // XOR onto a known buffer
                    std::vector<std::uint8_t> buf(n);
                    for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
                    std::vector<std::uint8_t> plain = buf;
                    fast.xor_bytes(buf.data(), n);
                    for (std::size_t i = 0; i < n; ++i) got.push_back(buf[i] ^ plain[i]);
                    break;
                }
                case 2: {  // one word, little-endian
                    const std::uint64_t w = fast.next_word();
                    for (int i = 0; i < 8; ++i)
                        got.push_back(static_cast<std::uint8_t>(w >> 8 * i));
                    break;
                }
                case 4: {  // n / 2 + 1 words enciphered into a copy; the source stays
                    std::vector<std::uint64_t> plain(n / 2 + 1), copy(plain.size());
                    for (auto& w : plain) w = rng();
                    const std::vector<std::uint64_t> kept = plain;
                    fast.xor_words_from(plain.data(), copy.data(), plain.size());
                    ASSERT_EQ(plain, kept);
                    for (std::size_t i = 0; i < plain.size(); ++i)
                        for (int j = 0; j < 8; ++j)
                            got.push_back(static_cast<std::uint8_t>((copy[i] ^ plain[i]) >> 8 * j));
                    break;
                }
                default: {  // n / 4 + 1 words in place
                    std::vector<std::uint64_t> words(n / 4 + 1);
                    std::vector<std::uint64_t> plain(words.size());
                    for (std::size_t i = 0; i < words.size(); ++i) words[i] = plain[i] = rng();
                    fast.xor_words(words.data(), words.size());
                    for (std::size_t i = 0; i < words.size(); ++i)
                        for (int j = 0; j < 8; ++j)
                            got.push_back(
                                static_cast<std::uint8_t>((words[i] ^ plain[i]) >> 8 * j));
                    break;
                }
            }
            ASSERT_EQ(fast.position(), got.size());
        }
        ASSERT_LE(got.size(), expected.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()))
            << "first difference at byte "
            << (std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
    }
}

// A copy continues the stream from the copied position, independently of the original.
TEST(Trivium, CopySnapshotsPosition) {
    const std::uint8_t key[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::uint8_t iv[10] = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    Trivium a(key, iv);
    std::uint8_t skip[5];
    a.next_bytes(skip, sizeof skip);
    Trivium b = a;
    std::uint8_t from_a[29], from_b[29];
    a.next_bytes(from_a, sizeof from_a);
    b.next_bytes(from_b, sizeof from_b);
    EXPECT_EQ(0, std::memcmp(from_a, from_b, sizeof from_a));
    EXPECT_EQ(a.position(), 34u);
}

TEST(Trivium, WipeLeavesUnkeyedZeroStream) {
    const std::uint8_t key[10] = {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::uint8_t iv[10] = {};
    Trivium t(key, iv);
    t.wipe();
    EXPECT_EQ(t.position(), 0u);
    EXPECT_EQ(t.next_word(), 0u);
}

}  // namespace
