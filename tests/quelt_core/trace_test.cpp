// The trace of two domains that write at the same time: encryption-module payloads (init_key,
// enciphered keys) never reach it, whichever domain writes what in between.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "quelt_core/domain_fixture.h"

using namespace testsupport;

namespace {

constexpr quelt_msg kKey = 0x5EC2E75EC2E75EC2ull;

TEST(Trace, TwoDomainsWritingAtOnceKeepKeyMaterialOutOfTheTrace) {
    const std::string file = ::testing::TempDir() + "quelt_two_domain_trace.txt";
    RawPeer peer_a, peer_b;
    Config config_a(tcp_config(peer_a.port(), "trace = \"" + file + "\";"));
    Config config_b(tcp_config(peer_b.port()));
    quelt_domain *a = nullptr, *b = nullptr;
    ASSERT_EQ(quelt_open_by_config_handle(&a, config_a.get()), E_QUELT_OK);
    ASSERT_TRUE(peer_a.accept_host());
    ASSERT_EQ(quelt_open_by_config_handle(&b, config_b.get()), E_QUELT_OK);
    ASSERT_TRUE(peer_b.accept_host());
    // Each domain sends both kinds, so either one's header can fall between the other's header
    // and payload.
    auto writer = [](quelt_domain* d) {
        const quelt_msg configure[4] = {hdr(QUELT_CMD_ENCRYPTION, 3, 2), kKey, kKey, kKey};
        const quelt_msg plain[2] = {hdr(0x20, 1), 0x1234};
        for (int i = 0; i < 4000; ++i) {
            quelt_write(d, Addr{1}, configure);
            quelt_write(d, Addr{2}, plain);
        }
    };
    std::thread ta(writer, a), tb(writer, b);
    ta.join();
    tb.join();
    EXPECT_EQ(quelt_close(&b), E_QUELT_OK);
    EXPECT_EQ(quelt_close(&a), E_QUELT_OK);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    char key[32];
    std::snprintf(key, sizeof key, "0x%016llX", static_cast<unsigned long long>(kKey));
    EXPECT_NE(text.str().find("payload words of an encryption module message withheld"),
              std::string::npos);
    EXPECT_EQ(text.str().find(key), std::string::npos);
    EXPECT_NE(text.str().find("0x0000000000001234"), std::string::npos);
    std::remove(file.c_str());
}

}  // namespace
