// What every link must get right, run on each of the four links against the emulator's end.
#include <gtest/gtest.h>
#include <libconfig.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "links/link_rig.h"
#include "quelt/quelt.h"
#include "quelt_core/domain_fixture.h"

using namespace std::chrono_literals;
using linktest::Link;
using linktest::LinkRig;
using testsupport::Addr;
using testsupport::Config;
using testsupport::hdr;

namespace {

const vemu::Addr kUserAt = {1, 0};
const Addr kUser{1, 0};

class LinkConformance : public ::testing::TestWithParam<Link> {
  protected:
    void SetUp() override { rig_ = std::make_unique<LinkRig>(GetParam()); }
    void TearDown() override {
        EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
        rig_.reset();
        quelt_set_debug_flags(0);
    }

    void open_link() {
        config_ = std::make_unique<Config>(rig_->before_open());
        ASSERT_TRUE(config_->ok());
        ASSERT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_OK);
        rig_->after_open();
        ASSERT_TRUE(rig_->emu().wait_connected(5000));
    }

    // One identify exchange with the user design's register interface.
    quelt_status identify(quelt_msg* answer, uint32_t max = 8) {
        quelt_msg request = hdr(QUELT_CMD_IDENTIFY, 0);
        if (quelt_status s = quelt_write(domain_, kUser, &request)) return s;
        return quelt_read_timeout(domain_, kUser, answer, max, 5000);
    }

    testsupport::LogCapture log_;
    std::unique_ptr<LinkRig> rig_;
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
};

TEST_P(LinkConformance, OpenWithNobodyAtTheOtherEndFails) {
    Config config(rig_->refused_config());
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(quelt_open_by_config_handle(&domain_, config.get()), E_QUELT_BACKEND_OPEN_FAILED);
    EXPECT_EQ(domain_, nullptr);
}

TEST_P(LinkConformance, RequestAndAnswerCrossTheLink) {
    open_link();
    quelt_msg answer[8];
    ASSERT_EQ(identify(answer), E_QUELT_OK);
    EXPECT_EQ(quelt_header_get_cmd(answer), QUELT_CMD_IDENTIFY);
    EXPECT_EQ(rig_->emu().received().size(), 1u);
}

TEST_P(LinkConformance, PeerDropMidMessageIsAReadFailure) {
    open_link();
    // The message goes out in two pieces with a long pause; the link drops in between.
    rig_->emu().knobs().split_next_reply(3000);
    ASSERT_TRUE(rig_->emu().send(kUserAt, hdr(0x20, 4), {1, 2, 3, 4}));
    std::this_thread::sleep_for(100ms);
    rig_->emu().knobs().drop_now();
    quelt_msg answer[8];
    quelt_status want = E_QUELT_BACKEND_READ_FAILED;
    EXPECT_EQ(quelt_read_timeout(domain_, kUser, answer, 8, 3000), want);
}

TEST_P(LinkConformance, PeerCloseWhileIdleIsAReadFailure) {
    open_link();
    rig_->emu().knobs().drop_now();
    quelt_msg answer[1];
    EXPECT_EQ(quelt_read_timeout(domain_, kUser, answer, 1, 3000), E_QUELT_BACKEND_READ_FAILED);
}

TEST_P(LinkConformance, WriteAfterPeerDropFails) {
    open_link();
    rig_->emu().knobs().drop_now();
    std::this_thread::sleep_for(50ms);
    quelt_msg msg[1] = {hdr(0x02, 0)};
    quelt_status s = E_QUELT_OK;
    // The first sends may still be taken by the kernel; a later one meets the closed end.
    for (int i = 0; i < 20 && s == E_QUELT_OK; ++i) {
        s = quelt_write(domain_, kUser, msg);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(s, E_QUELT_BACKEND_WRITE_FAILED);
}

TEST_P(LinkConformance, MessageSplitAcrossWritesIsReassembled) {
    open_link();
    // Byte-stream links cut the message inside a word; the pause outlasts the link's 250 ms
    // receive time-out.
    rig_->emu().knobs().split_next_reply(300);
    ASSERT_TRUE(rig_->emu().send(kUserAt, hdr(0x20, 2), {0x1122334455667788ull, 0x99}));
    quelt_msg answer[3];
    ASSERT_EQ(quelt_read_timeout(domain_, kUser, answer, 3, 3000), E_QUELT_OK);
    EXPECT_EQ(answer[1], 0x1122334455667788ull);
    EXPECT_EQ(answer[2], 0x99u);
}

TEST_P(LinkConformance, CloseWhileTheThreadWaitsMidMessage) {
    open_link();
    rig_->emu().knobs().split_next_reply(3000);
    ASSERT_TRUE(rig_->emu().send(kUserAt, hdr(0x20, 4), {1, 2, 3, 4}));
    std::this_thread::sleep_for(100ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 650ms);
}

TEST_P(LinkConformance, CloseEndsAReadThatWaitsForData) {
    open_link();
    std::this_thread::sleep_for(100ms);  // the receive thread is inside the backend's read
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 650ms);
}

TEST_P(LinkConformance, LargestMessagesCrossBothWays) {
    open_link();
    // Host to link: the largest payload that two routing levels still frame (the outer routing
    // header counts every word behind it in 16 bits).
    std::vector<quelt_msg> out(65534);
    out[0] = hdr(0x21, 65533);
    for (size_t i = 1; i < out.size(); ++i) out[i] = i * 0x9E3779B97F4A7C15ull;
    const Addr far{1, 7};
    ASSERT_EQ(quelt_write(domain_, far, out.data()), E_QUELT_OK);
    ASSERT_TRUE(rig_->emu().wait_for_received(1, 10000));
    auto got = rig_->emu().received();
    ASSERT_EQ(got[0].payload.size(), 65533u);
    EXPECT_TRUE(std::equal(got[0].payload.begin(), got[0].payload.end(), out.begin() + 1));

    // Link to host: the largest message that fits a decoded-message entry.
    std::vector<uint64_t> payload(QUELT_DECODED_ENTRY_WORDS - 1);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = ~i;
    ASSERT_TRUE(rig_->emu().send(kUserAt, hdr(0x20, uint16_t(payload.size())), payload));
    std::vector<quelt_msg> in(QUELT_DECODED_ENTRY_WORDS);
    ASSERT_EQ(quelt_read_timeout(domain_, kUser, in.data(), uint32_t(in.size()), 10000),
              E_QUELT_OK);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), in.begin() + 1));
}

TEST_P(LinkConformance, GarbageBeforeAHeaderIsDroppedWordByWord) {
    open_link();
    rig_->emu().knobs().garbage_before_next_reply(3);
    quelt_msg answer[8];
    ASSERT_EQ(identify(answer), E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("Bad data from backend while waiting for message header"), 3u);
}

INSTANTIATE_TEST_SUITE_P(AllLinks, LinkConformance,
                         ::testing::Values(Link::tcp, Link::tcp_server, Link::serial, Link::pcie),
                         [](const auto& info) { return std::string(link_name(info.param)); });

}  // namespace
