// The TCP client link against a bare peer: a peer that stops taking bytes, and the texts of a
// failing write.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "quelt/quelt.h"
#include "quelt_core/domain_fixture.h"
#include "support/log_capture.h"
#include "support/raw_peer.h"

using testsupport::Addr;
using testsupport::Config;
using testsupport::hdr;

namespace {

class TcpLink : public ::testing::Test {
  protected:
    void SetUp() override {
        config_ = std::make_unique<Config>(
            "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = " +
            std::to_string(peer_.port()) + "; }; };\n");
        ASSERT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_OK);
        ASSERT_TRUE(peer_.accept_host());
    }
    void TearDown() override { quelt_close(&domain_); }

    testsupport::LogCapture log_;
    testsupport::RawPeer peer_;
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
};

// The writer holds the domain's write lock while it sends: a peer that takes nothing must end
// the write with a failure, not keep it (and every other writer) waiting for ever.
TEST_F(TcpLink, WriteToAPeerThatTakesNothingFailsInsteadOfHanging) {
    std::vector<quelt_msg> msg(60000 + 1, 0);
    msg[0] = hdr(QUELT_CMD_WRITE, 60000);
    const auto start = std::chrono::steady_clock::now();
    quelt_status s = E_QUELT_OK;
    for (int i = 0; i < 200 && s == E_QUELT_OK; ++i)
        s = quelt_write(domain_, Addr{1, 7}, msg.data());
    EXPECT_EQ(s, E_QUELT_BACKEND_WRITE_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(log_.count_containing("ERROR   : quelt_backend_tcp_write(): send to tcp stalled"),
              1u);
}

}  // namespace
