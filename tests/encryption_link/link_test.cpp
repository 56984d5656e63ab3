// The encrypted link end to end against the emulator: configuration, reset of a module left
// configured, register traffic and the largest messages through a module at the root and one
// level down (ciphertext on the link, plaintext at the modules), and the failures of the open.
#include <gtest/gtest.h>
#include <libconfig.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emulator.h"
#include "encryption/encryption_module.h"
#include "quelt/quelt.h"
#include "support/log_capture.h"

namespace {
constexpr const char* kKey = "00112233445566778899aabbccddeeff01234567";
constexpr uint32_t kInitKey = 0x3C5A9617;

struct Open {
    config_t config;
    quelt_domain* domain = nullptr;
    quelt_status status;
    Open(uint16_t port, const std::string& extra) {
        const std::string text =
            "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; "
            "port = " +
            std::to_string(port) + "; }; };\n" + extra;
        config_init(&config);
        EXPECT_EQ(config_read_string(&config, text.c_str()), CONFIG_TRUE);
        status = quelt_open_by_config_handle(&domain, &config);
    }
    ~Open() {
        quelt_close(&domain);
        config_destroy(&config);
    }
};

std::string group(const std::string& addr, const std::string& key = kKey) {
    std::string g = "encrypt0 = { quelt_addr = \"" + addr + "\";";
    if (!key.empty()) g += " key = \"" + key + "\";";
    return g + " };\n";
}

vemu::Tree tree_with_module(const vemu::Addr& at) {
    vemu::Tree t = vemu::Tree::default_tree();
    t.add_regif({1, 1}, 64, 8);
    vemu::EncryptionSetup setup;
    setup.init_key = kInitKey;
    t.add_encryption(at, setup);
    return t;
}

quelt_module* user_regif(quelt_domain* d) {
    EXPECT_EQ(quelt_identify_scan(d), E_QUELT_OK);
    const quelt_addr_t addr[QUELT_ADDR_SIZE] = {2, 1, 0};
    quelt_module* m = nullptr;
    EXPECT_EQ(quelt_identify_by_address(d, addr, &m), E_QUELT_OK);
    return m;
}

// How many of `words` appear anywhere in what the emulator read from the link.
size_t seen_on_link(const vemu::Emulator& emu, const std::vector<uint64_t>& words) {
    const auto raw = emu.raw_words();
    const std::set<uint64_t> link(raw.begin(), raw.end());
    size_t n = 0;
    for (uint64_t w : words) n += link.count(w);
    return n;
}

std::vector<uint64_t> pattern(size_t n, uint64_t base) {
    std::vector<uint64_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = base + i * 0x0101010101ull;
    return v;
}

class EncryptedLink : public ::testing::TestWithParam<const char*> {
  protected:
    vemu::Addr place() const { return vemu::addr_from_string(GetParam()); }
};

TEST_P(EncryptedLink, ConfiguresTheModuleWithTheKeyOfTheConfiguration) {
    vemu::Emulator emu(tree_with_module(place()));
    Open o(emu.start_tcp(0), group(GetParam()));
    ASSERT_EQ(o.status, E_QUELT_OK);
    const auto st = emu.tree().encryption_state(place());
    EXPECT_TRUE(st.configured);
    EXPECT_EQ(st.algorithm, 1);
    uint8_t key[20];
    ASSERT_EQ(quelt_encryption_comm_key_from_text(kKey, key), E_QUELT_OK);
    EXPECT_EQ(std::vector<uint8_t>(st.comm_key.begin(), st.comm_key.end()),
              std::vector<uint8_t>(key, key + 20));
}

TEST_P(EncryptedLink, RegisterTrafficIsCiphertextOnTheLinkAndPlaintextAtTheModule) {
    vemu::Emulator emu(tree_with_module(place()));
    Open o(emu.start_tcp(0), group(GetParam()));
    ASSERT_EQ(o.status, E_QUELT_OK);
    quelt_module* regif = user_regif(o.domain);
    ASSERT_NE(regif, nullptr);
    emu.clear_received();
    const auto values = pattern(4, 0xA5A5000012340000ull);
    ASSERT_EQ(quelt_regif_write_64(regif, 6, 4, values.data()), E_QUELT_OK);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(emu.tree().regif_value({1, 0}, 6 + i), values[i]);
    EXPECT_EQ(seen_on_link(emu, values), 0u);
    std::vector<uint64_t> back(4);
    ASSERT_EQ(quelt_regif_read_64(regif, 6, 4, back.data()), E_QUELT_OK);
    EXPECT_EQ(back, values);
    EXPECT_GT(emu.tree().encryption_state(place()).words_enciphered, 4u);
}

// The largest message routing allows (65,535 words behind the outermost routing header), then a
// burst of the largest answers the receive path takes, back through the module. Long messages
// are enciphered and deciphered in pieces on either side, so every word is compared.
TEST_P(EncryptedLink, LargestMessageAndLargeBurst) {
    vemu::Emulator emu(tree_with_module(place()));
    Open o(emu.start_tcp(0), group(GetParam()));
    ASSERT_EQ(o.status, E_QUELT_OK);
    quelt_module* regif = user_regif(o.domain);
    ASSERT_NE(regif, nullptr);
    emu.clear_received();
    // One command word and 65,532 registers behind the message header and two routing headers.
    const auto values = pattern(65532, 0x5A5A000000000000ull);
    ASSERT_EQ(quelt_regif_write(regif, 0, 65532, values.data(), 64, true, 10000), E_QUELT_OK);
    const auto raw = emu.raw_words();
    ASSERT_GE(raw.size(), 65536u);
    EXPECT_EQ(quelt_header_get_length(&raw[0]), 65535u);
    EXPECT_EQ(seen_on_link(emu, values), 0u);
    uint32_t wrong = 0;
    for (uint32_t r = 0; r < 65532; ++r) wrong += emu.tree().regif_value({1, 0}, r) != values[r];
    EXPECT_EQ(wrong, 0u);
    std::vector<uint64_t> back(65405);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(
            quelt_regif_read(regif, static_cast<uint16_t>(i * 16), 65405, back.data(), 64, 10000),
            E_QUELT_OK);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), values.begin() + i * 16)) << i;
    }
}

// A message cut over two commits (header and first words, then the rest) and two messages in one
// commit reach the modules intact.
TEST_P(EncryptedLink, FramingAcrossCommits) {
    vemu::Emulator emu(tree_with_module(place()));
    Open o(emu.start_tcp(0), group(GetParam()));
    ASSERT_EQ(o.status, E_QUELT_OK);
    const quelt_addr_t other[QUELT_ADDR_SIZE] = {2, 1, 1};
    const auto data = pattern(9, 0x7700000000000000ull);
    std::vector<uint64_t> payload = {uint64_t{8} << 16};  // registers 0..7
    payload.insert(payload.end(), data.begin(), data.end() - 1);
    quelt_write_lock(o.domain);
    const auto ident = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 0, 0);
    EXPECT_EQ(quelt_write_enqueue_header(o.domain, other, ident), E_QUELT_OK);
    EXPECT_EQ(quelt_write_enqueue_header(o.domain, other, quelt_header_create(0x21, 0, 9, 0)),
              E_QUELT_OK);
    EXPECT_EQ(quelt_write_enqueue_payload(o.domain, payload.data(), 3), E_QUELT_OK);
    EXPECT_EQ(quelt_write_enqueue_payload(o.domain, payload.data() + 3, 6), E_QUELT_OK);
    quelt_write_unlock(o.domain);
    quelt_msg answer[4];
    ASSERT_EQ(quelt_read_timeout(o.domain, other, answer, 4, 5000), E_QUELT_OK);
    EXPECT_EQ(answer[1] & 0xFFFFFFFF, vemu::kRegifId);
    // The write has no answer: one more exchange shows the emulator has taken it in.
    ASSERT_EQ(quelt_write(o.domain, other, &ident), E_QUELT_OK);
    ASSERT_EQ(quelt_read_timeout(o.domain, other, answer, 4, 5000), E_QUELT_OK);
    for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(emu.tree().regif_value({1, 1}, r), data[r]);
}

INSTANTIATE_TEST_SUITE_P(Placement, EncryptedLink, ::testing::Values("<root>", "01"),
                         [](const auto& info) {
                             return std::string(info.param[0] == '<' ? "Root" : "OneLevelDown");
                         });

// A module still configured by an earlier session refuses the configuration; the open resets it
// and configures it with the new key, and traffic flows.
TEST(EncryptedLinkOpen, ModuleLeftConfiguredIsResetAndConfigured) {
    vemu::Emulator emu(tree_with_module({}));
    const uint16_t port = emu.start_tcp(0);
    {
        Open first(port, group("<root>", ""));
        ASSERT_EQ(first.status, E_QUELT_OK);
    }
    const auto first_key = emu.tree().encryption_state({}).comm_key;
    ASSERT_TRUE(emu.tree().encryption_state({}).configured);
    testsupport::LogCapture log;
    Open second(port, group("<root>", ""));
    ASSERT_EQ(second.status, E_QUELT_OK);
    EXPECT_EQ(log.count_containing("already configured, trying to reset and configure"), 1u);
    EXPECT_NE(emu.tree().encryption_state({}).comm_key, first_key);  // fresh random key
    quelt_module* regif = user_regif(second.domain);
    ASSERT_NE(regif, nullptr);
    uint64_t v = 0x1234, back = 0;
    ASSERT_EQ(quelt_regif_write_64(regif, 1, 1, &v), E_QUELT_OK);
    ASSERT_EQ(quelt_regif_read_64(regif, 1, 1, &back), E_QUELT_OK);
    EXPECT_EQ(back, v);
}

TEST(EncryptedLinkOpen, ModuleThatNeverAnswersFailsTheOpenAfterItsTimeout) {
    vemu::Emulator emu;  // nothing at the root answers command 0x07
    const auto start = std::chrono::steady_clock::now();
    Open o(emu.start_tcp(0), group("<root>"));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.status, E_QUELT_ENCRYPTION_NOT_AVAILABLE);
    EXPECT_EQ(o.domain, nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(QUELT_ENCRYPTION_ANSWER_TIMEOUT_MS));
}

ssize_t failing_source(void*, size_t, unsigned) {
    return -1;
}

// Bad key material never configures a module: a key text with a non-hexadecimal character, a
// random source that fails, a quelt_addr that is no address, nested modules.
TEST(EncryptedLinkOpen, BadKeyMaterialLeavesTheModuleUnconfigured) {
    struct Case {
        const char* name;
        std::string config;
        bool random_fails;
    } cases[] = {
        {"key text", group("<root>", "00112233g5"), false},
        {"random source", group("<root>", ""), true},
        {"address text", group("01-zz"), false},
    };
    for (const auto& c : cases) {
        vemu::Emulator emu(tree_with_module({}));
        if (c.random_fails) quelt_encryption_set_random_source(failing_source);
        Open o(emu.start_tcp(0), c.config);
        quelt_encryption_set_random_source(nullptr);
        EXPECT_EQ(o.status, E_QUELT_ENCRYPTION_NOT_AVAILABLE) << c.name;
        EXPECT_FALSE(emu.tree().encryption_state({}).configured) << c.name;
    }
}

TEST(EncryptedLinkOpen, NestedModuleIsLeftOut) {
    vemu::Tree t = tree_with_module({});
    t.add_encryption({1});
    vemu::Emulator emu(t);
    Open o(emu.start_tcp(0),
           group("<root>") + "encrypt1 = { quelt_addr = \"01\"; key = \"42\"; };\n");
    ASSERT_EQ(o.status, E_QUELT_OK);
    EXPECT_FALSE(emu.tree().encryption_state({1}).configured);
    quelt_module* regif = user_regif(o.domain);
    ASSERT_NE(regif, nullptr);
    uint64_t back = 1;
    EXPECT_EQ(quelt_regif_read_64(regif, 0, 1, &back), E_QUELT_OK);
    EXPECT_EQ(back, 0u);
}

// With every debug bit on (but the link backend's raw word dump) and a trace file, neither the
// key, nor init_key, nor the configuration block (enciphered key) appears in a log or trace line.
TEST(EncryptedLinkOpen, NoKeyMaterialInLogOrTrace) {
    vemu::Emulator emu(tree_with_module({1}));
    const std::string trace = ::testing::TempDir() + "encryption_trace.txt";
    testsupport::LogCapture log;
    {
        Open o(emu.start_tcp(0), group("01") + "debug = -1" + ";\ntrace = \"" + trace + "\";\n");
        ASSERT_EQ(o.status, E_QUELT_OK);
    }
    quelt_set_debug_flags(0);
    std::ostringstream all;
    for (const auto& line : log.lines()) all << line.text;
    all << std::ifstream(trace).rdbuf();
    std::string text = all.str();
    for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    char buf[32];
    std::vector<std::string> secrets = {kKey, "0011223344", "3c5a9617", std::to_string(kInitKey)};
    std::snprintf(buf, sizeof buf, "%016llx",
                  static_cast<unsigned long long>(uint64_t{1} << 41 | uint64_t{kInitKey} << 9 | 1));
    secrets.push_back(buf);  // identify word 1 carries init_key from bit 9
    uint8_t key[20];
    quelt_encryption_comm_key_from_text(kKey, key);
    quelt_encryption_module m{};
    std::memcpy(m.comm_key, key, 20);
    m.algorithm = 1;
    m.init_key = kInitKey;
    quelt_msg block[3];
    quelt_encryption_config_block(&m, block);
    ASSERT_EQ(quelt_encryption_init_module_conf_algo(&m), E_QUELT_OK);
    m.conf.xor_words(block, 3);
    for (quelt_msg w : block) {
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(w));
        secrets.push_back(buf);
    }
    EXPECT_NE(text.find("withheld"), std::string::npos);
    for (const auto& s : secrets)
        EXPECT_EQ(text.find(s), std::string::npos)
            << s << " in: " << text.substr(text.rfind('\n', text.find(s)) + 1, 160);
}
}  // namespace
