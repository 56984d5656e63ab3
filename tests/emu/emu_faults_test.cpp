// Fault knobs and the emulator's link behaviour under load: garbage, split replies, dropped
// connections, error reports, slow replies, and reading on while the host does not read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "emu/emulator.h"
#include "raw_client.h"

using vemu::Addr;
using vemu_test::RawClient;

namespace {

using Clock = std::chrono::steady_clock;

uint64_t hdr(uint8_t cmd, uint8_t param, uint16_t len, uint16_t tag) {
    return quelt_header_create(cmd, param, len, tag);
}

const std::vector<uint64_t> kRegifIdentify = {hdr(4, 1, 4, 0), hdr(4, 0, 3, 0), hdr(2, 0, 2, 0),
                                              (uint64_t{1} << 32) | vemu::kRegifId,
                                              uint64_t{64} << 16};

class EmuFaults : public ::testing::Test {
  protected:
    vemu::Emulator emu;
};

TEST_F(EmuFaults, GarbageBeforeReplyThenValidMessage) {
    RawClient c(emu.start_tcp());
    emu.knobs().garbage_before_next_reply(3);
    ASSERT_TRUE(c.send({1, 0}, 2, 0, {}));
    for (int i = 0; i < 3; ++i) {
        auto w = c.read_word();
        ASSERT_TRUE(w);
        EXPECT_FALSE(quelt_header_is_valid(*w));
    }
    EXPECT_EQ(c.read_message(), kRegifIdentify);
    // One-shot: the next reply is clean.
    ASSERT_TRUE(c.send({1, 0}, 2, 0, {}));
    EXPECT_EQ(c.read_message(), kRegifIdentify);
}

TEST_F(EmuFaults, SplitReplyArrivesInTwoPiecesAndReassembles) {
    RawClient c(emu.start_tcp());
    emu.knobs().split_next_reply(300);
    auto t0 = Clock::now();
    ASSERT_TRUE(c.send({1, 0}, 2, 0, {}));
    auto first = c.recv_some(5000);
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first.size(), kRegifIdentify.size() * 8);
    EXPECT_NE(first.size() % 8, 0u);  // the cut falls inside a word
    c.pending() = first;
    EXPECT_EQ(c.read_message(), kRegifIdentify);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(250));
}

TEST_F(EmuFaults, SlowReplies) {
    RawClient c(emu.start_tcp());
    emu.knobs().reply_delay_ms(200);
    auto t0 = Clock::now();
    ASSERT_TRUE(c.send({1, 0}, 2, 0, {}));
    EXPECT_EQ(c.read_message(), kRegifIdentify);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(180));
}

TEST_F(EmuFaults, DropAfterMessagesIsEndOfStreamAndTheHostCanReconnect) {
    const uint16_t port = emu.start_tcp();
    {
        RawClient c(port);
        emu.knobs().drop_after(2);
        ASSERT_TRUE(c.send({1, 0}, 2, 0, {}));
        ASSERT_TRUE(c.send({1, 0}, 2, 0, {}));
        EXPECT_EQ(c.read_message(), kRegifIdentify);
        EXPECT_EQ(c.read_message(), kRegifIdentify);  // replies go out before the drop
        EXPECT_TRUE(c.sees_eof());
    }
    RawClient c2(port);
    ASSERT_TRUE(c2.send({1, 0}, 2, 0, {}));
    EXPECT_EQ(c2.read_message(), kRegifIdentify);
    EXPECT_EQ(emu.connections(), 2u);
}

TEST_F(EmuFaults, DropNow) {
    RawClient c(emu.start_tcp());
    ASSERT_TRUE(emu.wait_connected(5000));
    emu.knobs().drop_now();
    EXPECT_TRUE(c.sees_eof());
}

TEST_F(EmuFaults, ErrorReportCarriesCommand5AndItsText) {
    RawClient c(emu.start_tcp());
    ASSERT_TRUE(emu.wait_connected(5000));
    const std::string text = "E_I2C_NO_DEVICE at bus 3";  // 24 bytes: the zero needs a 4th word
    ASSERT_TRUE(emu.send_error({1, 0}, text));
    auto m = c.read_message();
    ASSERT_EQ(m.size(), 2u + 1u + 4u);
    EXPECT_EQ(m[0], hdr(4, 1, 6, 0));
    EXPECT_EQ(m[1], hdr(4, 0, 5, 0));
    EXPECT_EQ(quelt_header_get_cmd(&m[2]), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[3])), text);
    EXPECT_EQ(m[6], 0u);

    // The same from the knob: the reply to the next message, then the report.
    emu.knobs().error_report_after(1, {1}, "late");
    ASSERT_TRUE(c.send({1, 0}, 2, 0, {}));
    EXPECT_EQ(c.read_message(), kRegifIdentify);
    m = c.read_message();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], hdr(4, 1, 2, 0));
    EXPECT_EQ(m[1], hdr(5, 0, 1, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[2])), "late");
}

// The replies to requests that arrive in one piece leave together; a message the emulator sends
// on its own meanwhile (the error report due after the 20th request) still comes where it was
// due, and every reply comes whole, in the order of its request.
TEST_F(EmuFaults, RepliesToOneWriteComeInOrderWithAReportWhereItWasDue) {
    constexpr uint16_t kReads = 40, kReportAfter = 20;
    for (uint16_t i = 0; i < kReads; ++i) emu.tree().set_regif_value({1, 0}, i, 0x1000u + i);
    RawClient c(emu.start_tcp());
    ASSERT_TRUE(emu.wait_connected(5000));
    emu.knobs().error_report_after(kReportAfter, {1}, "due");
    std::vector<uint64_t> words;
    for (uint16_t i = 0; i < kReads; ++i)  // register i, one register
        words.insert(words.end(), {hdr(4, 1, 3, 0), hdr(4, 0, 2, 0), hdr(0x20, 0, 1, 0),
                                   uint64_t{i} | (uint64_t{1} << 16)});
    ASSERT_TRUE(c.write_words(words));
    for (uint16_t i = 0; i < kReads; ++i) {
        if (i == kReportAfter) {
            auto report = c.read_message();
            ASSERT_EQ(report.size(), 3u);
            EXPECT_EQ(report[1], hdr(5, 0, 1, 0));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&report[2])), "due");
        }
        auto m = c.read_message();
        ASSERT_EQ(m.size(), 4u) << "reply " << i;
        EXPECT_EQ(m[0], hdr(4, 1, 3, 0));  // each routing header counts the words behind it
        EXPECT_EQ(m[1], hdr(4, 0, 2, 0));
        EXPECT_EQ(quelt_header_get_cmd(&m[2]), 0x20);
        EXPECT_EQ(m[3], 0x1000u + i) << "reply " << i;
    }
}

TEST_F(EmuFaults, KeepsReadingWhileTheHostDoesNotReadItsReplies) {
    // 3,000 reads of 256 registers: about 6 MB of replies, far beyond the socket buffers, so
    // the emulator's writes block while it must still take every request.
    const size_t n = 3000;
    const uint64_t run = 0 | (uint64_t{256} << 16);
    emu.tree().set_regif_value({1, 0}, 255, 0xABCD);
    RawClient c(emu.start_tcp());
    std::vector<uint64_t> words;
    for (size_t i = 0; i < n; ++i) {
        words.insert(words.end(), {hdr(4, 1, 3, 0), hdr(4, 0, 2, 0), hdr(0x20, 0, 1, 0), run});
    }
    ASSERT_TRUE(c.write_words(words));
    ASSERT_TRUE(emu.wait_for_received(n, 20000));
    for (size_t i = 0; i < n; ++i) {
        auto m = c.read_message();
        ASSERT_EQ(m.size(), 3u + 256u) << "reply " << i;
        ASSERT_EQ(m.back(), 0xABCDu);
    }
}

TEST_F(EmuFaults, StopEndsABlockedWriterPromptly) {
    RawClient c(emu.start_tcp());
    std::vector<uint64_t> words;
    for (int i = 0; i < 2000; ++i)
        words.insert(words.end(),
                     {hdr(4, 1, 3, 0), hdr(4, 0, 2, 0), hdr(0x20, 0, 1, 0), uint64_t{256} << 16});
    ASSERT_TRUE(c.write_words(words));
    ASSERT_TRUE(emu.wait_for_received(2000, 20000));
    auto t0 = Clock::now();
    emu.stop();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_FALSE(emu.connected());
}

}  // namespace
