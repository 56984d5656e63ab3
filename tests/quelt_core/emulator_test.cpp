// The transport against the emulator: framing as the hardware side sees it, and answers.
#include "emu/emulator.h"

#include <gtest/gtest.h>
#include <libconfig.h>

#include "quelt_core/domain_fixture.h"

using namespace testsupport;

namespace {

// The emulator listens on the port that start_tcp(0) returns, which goes into the config. SetUp
// waits up to 5 s until the emulator sees the connection. TearDown closes the domain before
// stopping the emulator.
class AgainstEmulator : public ::testing::Test {
  protected:
    void SetUp() override {
        config_ = std::make_unique<Config>(tcp_config(emu_.start_tcp(0)));
        ASSERT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_OK);
        ASSERT_TRUE(emu_.wait_connected(5000));
    }
    void TearDown() override {
        EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
        emu_.stop();
    }
    vemu::Emulator emu_;
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
};

// The emulator decodes the address, header and payload the way the hardware side does. The raw
// words must equal routed(): two routing headers of lengths 5 and 4, then the inner header and 7,
// 8, 9.
TEST_F(AgainstEmulator, ThreeWordPayloadTo0102IsFramedForTwoRouters) {
    quelt_msg msg[4] = {hdr(0x21, 3, 0, 0x42), 7, 8, 9};
    ASSERT_EQ(quelt_write(domain_, Addr{1, 2}, msg), E_QUELT_OK);
    ASSERT_TRUE(emu_.wait_for_received(1, 5000));
    auto got = emu_.received();
    EXPECT_EQ(got[0].addr, (vemu::Addr{1, 2}));
    EXPECT_EQ(got[0].header, msg[0]);
    EXPECT_EQ(got[0].payload, (std::vector<uint64_t>{7, 8, 9}));
    EXPECT_EQ(emu_.raw_words(), routed({1, 2}, msg[0], {7, 8, 9}));
}

// Each identify request is answered from the address it went to, and each read waits up to 5 s.
// After the loop, answer holds the reply from 01-00.
TEST_F(AgainstEmulator, IdentifyAnswersComeBackFromTheirModules) {
    quelt_msg request = hdr(QUELT_CMD_IDENTIFY, 0), answer[32];
    for (const Addr& a : {Addr{}, Addr{1}, Addr{1, 0}}) {
        ASSERT_EQ(quelt_write(domain_, a, &request), E_QUELT_OK);
        ASSERT_EQ(quelt_read_timeout(domain_, a, answer, 32, 5000), E_QUELT_OK);
        EXPECT_EQ(quelt_header_get_cmd(&answer[0]), QUELT_CMD_IDENTIFY);
        EXPECT_GE(quelt_header_get_length(&answer[0]), 1);
    }
    EXPECT_EQ(answer[1] >> 32, 1u);  // 01-00 is a register interface
}

// First the reply comes after 3 garbage words, then the next reply comes in pieces. Both must
// still be read as whole answers from 01-00.
TEST_F(AgainstEmulator, GarbageAndSplitRepliesAreAbsorbed) {
    emu_.knobs().garbage_before_next_reply(3);
    quelt_msg request = hdr(QUELT_CMD_IDENTIFY, 0), answer[32];
    ASSERT_EQ(quelt_write(domain_, Addr{1, 0}, &request), E_QUELT_OK);
    ASSERT_EQ(quelt_read_timeout(domain_, Addr{1, 0}, answer, 32, 5000), E_QUELT_OK);
    emu_.knobs().split_next_reply(300);
    ASSERT_EQ(quelt_write(domain_, Addr{1, 0}, &request), E_QUELT_OK);
    ASSERT_EQ(quelt_read_timeout(domain_, Addr{1, 0}, answer, 32, 5000), E_QUELT_OK);
    EXPECT_EQ(answer[1] >> 32, 1u);
}

// Once the emulator drops the connection, the pending read ends with a read failure instead of
// waiting for an answer.
TEST_F(AgainstEmulator, DroppedConnectionStopsTheReceiveThread) {
    emu_.knobs().drop_now();
    quelt_msg answer[4];
    EXPECT_EQ(quelt_read_timeout(domain_, Addr{1, 0}, answer, 4, 5000),
              E_QUELT_BACKEND_READ_FAILED);
}

}  // namespace
