// Encryption module records: configuration block, communication keys, cipher edges, the module
// list, and the encrypting write's handling of a failed send.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/domain_internal.h"
#include "encryption/encryption_module.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
using quelt::crypto::WordCipher;

// The block holds 21 bytes (20 key bytes, then the algorithm) right-aligned in 24: block[0] starts
// with three zero bytes and carries key bytes 1..5, block[1] carries bytes 6..13, and block[2]
// carries bytes 14..20 with the algorithm 0xA5 in its lowest byte.
TEST(ConfigBlock, KeyAndAlgorithmRightAlignedMostSignificantFirst) {
    quelt_encryption_module m{};
    for (int i = 0; i < 20; ++i) m.comm_key[i] = static_cast<uint8_t>(i + 1);
    m.algorithm = 0xA5;
    quelt_msg block[3];
    quelt_encryption_config_block(&m, block);
    EXPECT_EQ(block[0], 0x0000000102030405ull);
    EXPECT_EQ(block[1], 0x060708090A0B0C0Dull);
    EXPECT_EQ(block[2], 0x0E0F1011121314A5ull);
}

TEST(CommKey, FromText) {
    struct Case {
        const char* text;
        quelt_status status;
        // first_bytes are checked from key[0] upward and last_bytes end at key[19]. For "123" the
        // key is 0x12, 0x30 and zeros, so an odd final digit fills the high nibble. A 38-digit
        // text leaves key[19] zero, and a 41-digit text is rejected.
        std::vector<uint8_t> first_bytes, last_bytes;  // expected key[0..] and key[..19]
    } cases[] = {
        {"00112233445566778899aabbccddeeff01234567", E_QUELT_OK, {0x00, 0x11, 0x22}, {0x45, 0x67}},
        {"AABBCCDDEEFF00112233445566778899AABBCC", E_QUELT_OK, {0xAA, 0xBB}, {0xCC, 0x00}},
        {"123", E_QUELT_OK, {0x12, 0x30, 0x00}, {0x00, 0x00}},
        {"12 34", E_QUELT_WRONG_PARAMETER, {0, 0}, {0, 0}},
        {"0x1234", E_QUELT_WRONG_PARAMETER, {0, 0}, {0, 0}},
        {"zz", E_QUELT_WRONG_PARAMETER, {0, 0}, {0, 0}},
        {"00112233445566778899aabbccddeeff012345670", E_QUELT_WRONG_PARAMETER, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        uint8_t key[20];
        // The 0x77 fill exposes bytes the call leaves untouched. Every rejected text expects zeros
        // in the first two bytes, so a failed parse clears the key rather than leaving the fill.
        std::memset(key, 0x77, sizeof key);
        EXPECT_EQ(quelt_encryption_comm_key_from_text(c.text, key), c.status) << c.text;
        for (size_t i = 0; i < c.first_bytes.size(); ++i)
            EXPECT_EQ(key[i], c.first_bytes[i]) << c.text << " byte " << i;
        for (size_t i = 0; i < c.last_bytes.size(); ++i)
            EXPECT_EQ(key[20 - c.last_bytes.size() + i], c.last_bytes[i]) << c.text;
    }
}

ssize_t failing_source(void*, size_t, unsigned) {
    errno = ENOSYS;
    return -1;
}

// The counter is static, so it keeps counting across calls. The test therefore checks only the
// distance between the first and last bytes, not their values.
ssize_t dribbling_source(void* buf, size_t, unsigned) {  // one byte per call
    static uint8_t next = 1;
    *static_cast<uint8_t*>(buf) = next++;
    return 1;
}

TEST(CommKey, RandomSourceFailureGivesNoKey) {
    uint8_t key[20];
    std::memset(key, 0x77, sizeof key);
    quelt_encryption_set_random_source(failing_source);
    EXPECT_EQ(quelt_encryption_comm_key_random(key), E_QUELT_CONF_ENCRYPTION_FAILED);
    // A failing source clears every byte rather than leaving the 0x77 fill, so a failed call never
    // yields a usable-looking key.
    for (uint8_t b : key) EXPECT_EQ(b, 0);
    quelt_encryption_set_random_source(dribbling_source);
    EXPECT_EQ(quelt_encryption_comm_key_random(key), E_QUELT_OK);
    EXPECT_EQ(key[0] + 19, key[19]);  // short reads are assembled, not mistaken for a key
    // A null source restores the default source, so two keys drawn from it should differ.
    quelt_encryption_set_random_source(nullptr);
    uint8_t a[20], b[20];
    ASSERT_EQ(quelt_encryption_comm_key_random(a), E_QUELT_OK);
    ASSERT_EQ(quelt_encryption_comm_key_random(b), E_QUELT_OK);
    EXPECT_NE(std::memcmp(a, b, 20), 0);
}

TEST(Crypt, EdgesAndBadPointers) {
    WordCipher c(quelt::crypto::cipher_config_key_iv(1));
    quelt_msg w[4] = {1, 2, 3, 4};
    EXPECT_EQ(quelt_encryption_crypt(w, 3, 2, &c), E_QUELT_OK);
    EXPECT_EQ(w[3], 4u);
    EXPECT_EQ(c.position(), 0u);
    // A null cipher or a null word pointer is refused with E_QUELT_CRYPTO_ERR rather than
    // dereferenced.
    EXPECT_EQ(quelt_encryption_crypt(w, 0, 1, nullptr), E_QUELT_CRYPTO_ERR);
    EXPECT_EQ(quelt_encryption_crypt(nullptr, 0, 1, &c), E_QUELT_CRYPTO_ERR);
    EXPECT_EQ(quelt_encryption_crypt_single(nullptr, &c), E_QUELT_CRYPTO_ERR);
    // Downstream then upstream generator of one module: same key and IV, so the word returns.
    quelt_encryption_module m{};
    m.comm_key[0] = 9;
    // This sets up both the downstream and the upstream generator from comm_key, so each starts at
    // the same point.
    ASSERT_EQ(quelt_encryption_init_module_comm_algo(&m), E_QUELT_OK);
    quelt_msg x = 0x1122334455667788ull;
    ASSERT_EQ(quelt_encryption_crypt_single(&x, &m.downstream), E_QUELT_OK);
    // This proves the word was actually changed, so the round trip below is not trivially equal.
    EXPECT_NE(x, 0x1122334455667788ull);
    ASSERT_EQ(quelt_encryption_crypt_single(&x, &m.upstream), E_QUELT_OK);
    EXPECT_EQ(x, 0x1122334455667788ull);
}

// A domain record with nothing but the encryption data and, for the write tests, a fake link.
struct BareDomain {
    quelt_domain d;
    // This sets up only the encryption data. No backend exists unless a derived fixture creates
    // one.
    BareDomain() { EXPECT_EQ(quelt_identify_encryption_init(&d), E_QUELT_OK); }
    ~BareDomain() {
        quelt_identify_encryption_destroy(&d);
        // The backend is destroyed only when HookedDomain has created a backend manager.
        if (d.backend_manager) quelt_backend_destroy(&d);
    }
    EncryptionData* data() { return quelt_encryption_data(&d); }
};

// The address is length-prefixed: address[0] counts the ports and address[1..] holds them, so
// at({2}, 12) gives {1, 2}. The tag goes into both id and comm_key[0], so a slot's origin can be
// checked after the list shifts.
quelt_encryption_module at(std::initializer_list<uint8_t> ports, uint8_t tag) {
    quelt_encryption_module m{};
    for (uint8_t p : ports) m.address[++m.address[0]] = p;
    m.id = tag;
    m.comm_key[0] = tag;
    return m;
}

TEST(ModuleList, AddAndRemove) {
    BareDomain b;
    // Removing from an empty list and adding a null module both fail.
    EXPECT_EQ(quelt_encryption_module_remove(&b.d, 0), E_QUELT_ENCRYPTION_MODULE_REM_FAILED);
    EXPECT_EQ(quelt_encryption_module_add(&b.d, nullptr), E_QUELT_ENCRYPTION_MODULE_ADD_FAILED);
    for (uint8_t i = 0; i < 3; ++i) {
        auto m = at({i}, static_cast<uint8_t>(10 + i));
        ASSERT_EQ(quelt_encryption_module_add(&b.d, &m), E_QUELT_OK);
    }
    EXPECT_EQ(quelt_encryption_module_remove(&b.d, 3), E_QUELT_ENCRYPTION_MODULE_REM_FAILED);
    // Removing index 0 shifts the rest down: ids 11 and 12 move to slots 0 and 1, and the vacated
    // slot 2 is zeroed, key included.
    ASSERT_EQ(quelt_encryption_module_remove(&b.d, 0), E_QUELT_OK);
    ASSERT_EQ(b.data()->count, 2u);
    EXPECT_EQ(b.data()->module_list[0].id, 11u);
    EXPECT_EQ(b.data()->module_list[1].id, 12u);
    EXPECT_EQ(b.data()->module_list[1].address[1], 2);
    const auto& cleared = b.data()->module_list[2];
    EXPECT_EQ(cleared.id, 0u);
    EXPECT_EQ(cleared.comm_key[0], 0);
    auto one = at({1}, 1);
    // After the shift, the module at port 1 sits at list index 0, and find returns that index.
    EXPECT_EQ(quelt_encryption_module_find(b.data(), one.address), 0);
    // With 2 modules already listed, this fills every remaining slot up to
    // QUELT_ENCRYPTION_MODULE_SLOTS.
    for (uint32_t i = 2; i < QUELT_ENCRYPTION_MODULE_SLOTS; ++i) {
        auto m = at({static_cast<uint8_t>(i + 1)}, 1);
        ASSERT_EQ(quelt_encryption_module_add(&b.d, &m), E_QUELT_OK);
    }
    // The list is full, and the address {1} is also already listed, so the add fails.
    EXPECT_EQ(quelt_encryption_module_add(&b.d, &one), E_QUELT_ENCRYPTION_MODULE_ADD_FAILED);
}

// The fake link: fails the first `fail` writes, records what it was handed otherwise.
std::vector<std::vector<quelt_msg>> g_sent;
// g_fail counts down, failing that many writes before any write is recorded. Failed writes leave
// g_sent unchanged.
int g_fail = 0;
quelt_status fake_write(quelt_domain*, const quelt_msg* w, uint32_t n) {
    if (g_fail > 0) {
        --g_fail;
        return E_QUELT_BACKEND_WRITE_FAILED;
    }
    g_sent.emplace_back(w, w + n);
    return E_QUELT_OK;
}
quelt_status fake_read(quelt_domain*, quelt_msg*, uint32_t* n) {
    *n = 0;
    return E_QUELT_OK;
}

struct HookedDomain : BareDomain {
    HookedDomain() {
        // Encryption is activated only after the fake backend is active. The tests' expected
        // ciphertext shows that the active write then enciphers before reaching fake_write.
        EXPECT_EQ(quelt_backend_init(&d), E_QUELT_OK);
        quelt_backend fake{};
        fake.name = const_cast<char*>("fake");
        fake.read = fake_read;
        fake.write = fake_write;
        EXPECT_EQ(quelt_backend_register(&d, &fake), E_QUELT_OK);
        EXPECT_EQ(quelt_backend_activate_by_name(&d, "fake"), E_QUELT_OK);
        config_init(&config);
        config_read_string(&config, "encrypt0 = {};");
        // d.config points at the member config, so config is destroyed only after encryption is
        // closed.
        d.config = &config;
        EXPECT_EQ(quelt_backend_activate_encryption(&d), E_QUELT_OK);
        // The module is at the root with tag 5, the same as each test's reference module, so their
        // keystreams match.
        auto m = at({}, 5);
        EXPECT_EQ(quelt_encryption_init_module_comm_algo(&m), E_QUELT_OK);
        EXPECT_EQ(quelt_encryption_module_add(&d, &m), E_QUELT_OK);
        // This clears what setup itself sent, so g_sent holds only the test's own writes.
        g_sent.clear();
    }
    ~HookedDomain() {
        quelt_backend_close_encryption(&d);
        config_destroy(&config);
    }
    quelt_status write(const std::vector<quelt_msg>& w) {
        return quelt_backend_get_active(&d)->write(&d, w.data(), static_cast<uint32_t>(w.size()));
    }
    config_t config;
};

// A failed send leaves the buffered words clear and the keystream where it was: the retry is
// enciphered exactly like a first attempt, and the next message goes on from there.
TEST(EncryptedWrite, FailedSendDoesNotEncipherTwice) {
    // Only the payload words 1..3 and 4 are enciphered; header words stay clear.
    const std::vector<quelt_msg> first = {quelt_header_create(0x21, 0, 3, 0), 1, 2, 3};
    const std::vector<quelt_msg> second = {quelt_header_create(0x21, 0, 1, 0), 4};
    std::vector<quelt_msg> expected[2] = {first, second};
    auto m = at({}, 5);
    ASSERT_EQ(quelt_encryption_init_module_comm_algo(&m), E_QUELT_OK);
    // The reference keystream runs over the 3 payload words of the first message, then goes on at
    // position 3 for the second message's single word.
    m.downstream.xor_words(&expected[0][1], 3);
    m.downstream.xor_words(&expected[1][1], 1);

    HookedDomain h;
    // The first two sends fail. The third must match a first attempt's ciphertext, which shows the
    // failures used up no keystream.
    g_fail = 2;
    EXPECT_EQ(h.write(first), E_QUELT_BACKEND_WRITE_FAILED);
    EXPECT_EQ(h.write(first), E_QUELT_BACKEND_WRITE_FAILED);
    EXPECT_EQ(h.write(first), E_QUELT_OK);
    EXPECT_EQ(h.write(second), E_QUELT_OK);
    // Only the successful attempts are recorded, one per message.
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0], expected[0]);
    EXPECT_EQ(g_sent[1], expected[1]);
}

// A message cut across two calls (a commit that made room) goes on with the same keystream and
// framing, and a header-only message in between is not mistaken for payload.
TEST(EncryptedWrite, MessageCutAcrossCalls) {
    const std::vector<quelt_msg> whole = {quelt_header_create(0x21, 0, 4, 0), 1, 2, 3, 4,
                                          quelt_header_create(0x02, 0, 0, 0)};
    HookedDomain once;
    ASSERT_EQ(once.write(whole), E_QUELT_OK);
    // The reference is one call on a fresh domain, whose module starts its keystream at the same
    // point as the one in cut.
    const auto expected = g_sent[0];
    HookedDomain cut;
    // The cut falls after the header and first payload word, so the second call must resume
    // framing with 3 payload words left.
    ASSERT_EQ(cut.write({whole.begin(), whole.begin() + 2}), E_QUELT_OK);
    ASSERT_EQ(cut.write({whole.begin() + 2, whole.end()}), E_QUELT_OK);
    ASSERT_EQ(g_sent.size(), 2u);
    auto joined = g_sent[0];
    joined.insert(joined.end(), g_sent[1].begin(), g_sent[1].end());
    EXPECT_EQ(joined, expected);
    // Both headers pass clear: word 0 and the header-only message at word 5, whose zero length
    // leaves it with no payload.
    EXPECT_EQ(expected[0], whole[0]);
    EXPECT_EQ(expected[5], whole[5]);
    EXPECT_NE(expected[1], whole[1]);
}
}  // namespace
