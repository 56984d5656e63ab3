// The write path as the link sees it: routing framing, one send per message, the trace.
#include <fstream>
#include <sstream>
#include <thread>

#include "quelt_core/domain_fixture.h"

using namespace testsupport;

namespace {

class WritePath : public DomainTest {};

// Two address levels add two routing words, so the four-word message (hdr arguments: command,
// length, param, tag) arrives as six words.
TEST_F(WritePath, RoutedFramingOnTheLink) {
    open();
    quelt_msg msg[4] = {hdr(0x21, 3, 0, 0x77), 10, 11, 12};
    ASSERT_EQ(quelt_write(domain_, Addr{1, 2}, msg), E_QUELT_OK);
    EXPECT_EQ(peer_.recv_words(6), routed({1, 2}, msg[0], {10, 11, 12}));
}

// The root address sends the header alone; address 3 puts one routing word before it, with command
// 4, hop 3 and a length of 1 for the single header word that follows.
TEST_F(WritePath, EmptyPayloadAndRootAddress) {
    open();
    quelt_msg msg[1] = {hdr(0x02, 0)};
    ASSERT_EQ(quelt_write(domain_, Addr{}, msg), E_QUELT_OK);
    ASSERT_EQ(quelt_write(domain_, Addr{3}, msg), E_QUELT_OK);
    EXPECT_EQ(peer_.recv_words(3),
              (std::vector<quelt_msg>{msg[0], quelt_header_create(4, 3, 1, 0), msg[0]}));
}

TEST_F(WritePath, InvalidHeaderIsRefusedBeforeAnythingIsSent) {
    open();
    // Flipping bit 60 of a valid header makes it invalid; the write is refused and nothing shows
    // on the link within 100 ms.
    quelt_msg msg[1] = {hdr(0x02, 0) ^ (1ull << 60)};
    EXPECT_EQ(quelt_write(domain_, Addr{1}, msg), E_QUELT_MSG_INVALID);
    EXPECT_EQ(log_.count_containing("quelt_write_enqueue_header(): invalid message header!"), 1u);
    EXPECT_TRUE(peer_.recv_words(1, 100).empty());
}

TEST_F(WritePath, LargestRoutableMessageIsOneCommitAndTraced) {
    std::string trace = ::testing::TempDir() + "quelt_trace_large.txt";
    open("trace = \"" + trace + "\";");
    // Three levels deep, the outer routing header counts 65,532 + 3 words: the 16-bit limit.
    std::vector<quelt_msg> too_long(65536);
    // 65533 payload words plus header and three routing words would push the outer length past
    // 65535, so it is refused.
    too_long[0] = hdr(0x21, 65533);
    EXPECT_EQ(quelt_write(domain_, Addr{1, 2, 3}, too_long.data()), E_QUELT_MSG_TOO_LONG);
    std::vector<quelt_msg> msg(65533);
    msg[0] = hdr(0x21, 65532, 0, 5);
    for (size_t i = 1; i < msg.size(); ++i) msg[i] = i * 3;
    quelt_status sent = -1;
    // Written from another thread so the test can drain the 65536 link words while the write is
    // still sending them.
    std::thread writer([&] { sent = quelt_write(domain_, Addr{1, 2, 3}, msg.data()); });
    auto words = peer_.recv_words(65536);
    writer.join();
    EXPECT_EQ(sent, E_QUELT_OK);
    ASSERT_EQ(words.size(), 65536u);
    // The outer routing word names hop 1, counts the 65535 words behind it (two inner routing
    // words plus the 65533-word message) and carries the message's tag 5.
    EXPECT_EQ(words[0], quelt_header_create(4, 1, 65535, 5));
    // Past the three routing words the message arrives unchanged.
    EXPECT_EQ(std::vector<quelt_msg>(words.begin() + 3, words.end()), msg);
    ASSERT_EQ(quelt_close(&domain_), E_QUELT_OK);
    std::ifstream in(trace);
    std::stringstream all;
    all << in.rdbuf();
    // The whole 65536-word frame is traced as a single commit.
    EXPECT_NE(all.str().find("  ==> commit 65536 words\n"), std::string::npos);
}

// A 20-word payload is traced as its first 15 words, "...", then the last word; the commit counts
// two routing words, the header and the payload: 2 + 1 + 20 = 23.
TEST_F(WritePath, TraceOfTwentyWordPayload) {
    std::string trace = ::testing::TempDir() + "quelt_trace_20.txt";
    open("trace = \"" + trace + "\";");
    std::vector<quelt_msg> msg(21);
    msg[0] = hdr(0x21, 20, 0x12, 0xABCD);
    for (int i = 1; i <= 20; ++i) msg[i] = 0x1000 + i;
    ASSERT_EQ(quelt_write(domain_, Addr{1, 0x1a}, msg.data()), E_QUELT_OK);
    ASSERT_EQ(quelt_close(&domain_), E_QUELT_OK);
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 19u);  // TX, 15 words, "...", the last word, commit
    EXPECT_EQ(lines[0],
              "TX: ADDR=01-1a CMD=0x21(33) PARAM=0x12(18) TAG=0xABCD(43981) LEN=0x0014(20)");
    EXPECT_EQ(lines[1], "  0x0000000000001001");
    EXPECT_EQ(lines[15], "  0x000000000000100F");
    EXPECT_EQ(lines[16], "  ...");
    EXPECT_EQ(lines[17], "  0x0000000000001014");
    EXPECT_EQ(lines[18], "  ==> commit 23 words");
}

// Two threads each write 200 six-word messages to address 1, so each arrives as a routing word
// plus six, seven words in all; every seven-word block must carry one writer's command throughout,
// which fails if two writes mix on the link.
TEST_F(WritePath, ConcurrentWritersNeverInterleave) {
    open();
    constexpr int kPerThread = 200;
    auto writer = [&](uint8_t cmd) {
        for (int i = 0; i < kPerThread; ++i) {
            quelt_msg msg[6] = {hdr(cmd, 5), cmd, cmd, cmd, cmd, cmd};
            ASSERT_EQ(quelt_write(domain_, Addr{1}, msg), E_QUELT_OK);
        }
    };
    std::thread a(writer, 0x21), b(writer, 0x22);
    auto words = peer_.recv_words(2 * kPerThread * 7);
    a.join();
    b.join();
    ASSERT_EQ(words.size(), 2u * kPerThread * 7);
    for (size_t i = 0; i < words.size(); i += 7) {
        // The message header sits at i + 1, after the routing word at i.
        uint8_t cmd = quelt_header_get_cmd(&words[i + 1]);
        for (size_t k = 2; k < 7; ++k) ASSERT_EQ(words[i + k], cmd) << "message at word " << i;
    }
}

}  // namespace
