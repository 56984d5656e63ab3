// Management packet exchanges with the emulated management controller behind a mailbox: sizes
// on the wire, response checks, multi-part messages, flush and firmware revision.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mgmt_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/mgmt.h"

namespace {
using mgmttest::Board;
using mgmttest::Host;
using mgmttest::Path;

// Copies every char of s, embedded zeros included, so a std::string built with + '\0' gives its
// terminator as a byte while a plain literal such as "2019" gives none.
std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// Each test gets a fresh emulated board and a host wired to it over the mailbox path; exchange()
// fills buffer_, size_ and parts_, and the helpers below read them back.
class MgmtPackets : public ::testing::Test {
  protected:
    // board_ is declared before host_, so it is built first and host_ is handed a reference to an
    // already constructed board.
    MgmtPackets() : board_(Path::mailbox), host_(board_, Path::mailbox) {}

    // One exchange: request of `type`, response read into a buffer of `capacity` bytes.
    int32_t exchange(uint16_t type, const std::vector<uint8_t>& payload, uint32_t capacity = 4096,
                     int32_t parts = 8) {
        // A fresh zeroed buffer of the requested capacity on every call; tests pass a capacity
        // that the answer just fits or overflows.
        buffer_.assign(capacity, 0);
        // size_ is in and out: the capacity going in, the joined payload length coming out (13 for
        // the 13-byte echo, 2148 for the multi-part one).
        size_ = capacity;
        const int32_t s =
            mbox_send(host_.mb(), type, payload.data(), static_cast<uint16_t>(payload.size()));
        // A failed send returns its own status and no read is attempted.
        if (s != E_VEXTREL_OK) return s;
        // parts_ is the part budget for the answer; the three-part answer below takes 8 down to 6,
        // and a budget of 2 ends in a time-out.
        parts_ = parts;
        return mbox_expect_response_timeout(host_.mb(), type, buffer_.data(), &parts_, &size_, 500);
    }
    std::vector<uint8_t> payload() const {
        // The first 8 bytes of buffer_ hold the response header; the joined payload follows, size_
        // bytes long.
        return {buffer_.begin() + 8, buffer_.begin() + 8 + size_};
    }
    vextrel_mbox_header header() const {
        vextrel_mbox_header h;
        mbox_header_decode(buffer_.data(), &h);
        return h;
    }
    // One entry per packet the emulated mailbox took from the host, each a vector of 64-bit words
    // including the header word.
    std::vector<std::vector<uint64_t>> sent() { return board_.mailbox->received(); }

    Board board_;
    Host host_;
    std::vector<uint8_t> buffer_;
    uint32_t size_ = 0;
    int32_t parts_ = 0;
};

TEST_F(MgmtPackets, RequestsTakeWholeWordsAndAnswersCarryTheirPayload) {
    struct Case {
        uint16_t type;
        std::vector<uint8_t> payload;
        size_t words;
        std::string answer;  // payload text expected back
    } cases[] = {
        {MBOX_MSGTYPE_FW_REVISION, {}, 1, std::string("2.7.1-emu") + '\0'},
        {MBOX_MSGTYPE_ECHO, bytes_of("thirteen byte"), 3, "thirteen byte"},
        {MBOX_MSGTYPE_P3V3_ON, {}, 1, ""},
        {MBOX_MSGTYPE_P12V_ON, {0x03, 0x00}, 2, ""},
    };
    // A request is the 8-byte header plus payload rounded up to whole words: 8+13=21 bytes gives 3
    // words, 8+2=10 gives 2, an empty payload only the header word.
    for (const Case& c : cases) {
        // sent() accumulates over the loop, so each case checks it added exactly one packet.
        const size_t before = sent().size();
        ASSERT_EQ(exchange(c.type, c.payload), E_VEXTREL_OK) << c.type;
        ASSERT_EQ(sent().size(), before + 1);
        EXPECT_EQ(sent().back().size(), c.words) << c.type;
        EXPECT_EQ(header().msgtype, c.type);
        EXPECT_EQ(header().status, MBOX_STATUS_ACK);
        // size_ counts the revision's trailing zero: "2.7.1-emu" plus '\0' is 10 bytes.
        EXPECT_EQ(size_, c.answer.size());
        EXPECT_EQ(payload(), bytes_of(c.answer)) << c.type;
    }
    // The power requests changed the emulated board: P3V3_ON set p3v3, and P12V_ON with first
    // payload byte 3 set entry 3 of p12v.
    const auto state = board_.fw->board();
    EXPECT_TRUE(state.p3v3);
    EXPECT_TRUE(state.p12v.at(3));
}

TEST_F(MgmtPackets, BadResponsesAreRefused) {
    capture::Scope log;
    const uint16_t echo = MBOX_MSGTYPE_ECHO;
    // A header announcing 200 payload bytes in a packet of two words.
    std::vector<uint64_t> liar = vemu::mgmt_packet({echo, 0x4000, 0, 3}, {1, 2, 3});
    // mbox_len sits in the top 16 bits of the first header word: the low 48 bits are kept and 200
    // is written above them, while the packet stays 8 header bytes plus 3 payload bytes, rounded
    // up to 16.
    liar[0] = (liar[0] & 0x0000FFFFFFFFFFFFull) | (uint64_t{200} << 48);
    struct Case {
        const char* what;
        std::vector<std::vector<uint64_t>> answer;  // empty: firmware error answer below
        const char* fail_text;
        int32_t want;
        const char* message;  // expected in the log, or null for no message at all
    } cases[] = {
        {"absent device", {}, "E_I2C_NO_DEVICE", E_VEXTREL_I2C_NO_DEVICE, nullptr},
        {"error text",
         {},
         "E_I2C_NACK",
         E_VEXTREL_ARM_MBOX_ERROR,
         "mbox reports error string: E_I2C_NACK\n"},
        {"error before type",
         {vemu::mgmt_packet({7, 0x8000, 0, 5}, bytes_of(std::string("E_BAD") + '\0'))},
         nullptr,
         E_VEXTREL_ARM_MBOX_ERROR,
         "mbox reports error string: E_BAD\n"},
        {"wrong type",
         {vemu::mgmt_packet({7, 0x4000, 0, 0}, {})},
         nullptr,
         E_VEXTREL_ARM_MBOX_ERROR,
         "got wrong message type 0x7\n"},
        {"no acknowledge",
         {vemu::mgmt_packet({echo, 0, 0, 0}, {})},
         nullptr,
         E_VEXTREL_ARM_MBOX_ERROR,
         "got no acknowledge\n"},
        {"length beyond the words",
         {liar},
         nullptr,
         E_VEXTREL_ARM_MBOX_ERROR,
         "mbox_len 200 exceeds the 16 bytes received\n"},
    };
    // The "error before type" case carries the wrong type 7 with status 0x8000 yet yields the
    // error-string message, not the wrong-type one.
    for (const Case& c : cases) {
        // Cleared per case so capture::text() holds only this case's lines.
        capture::calls().clear();
        // The emulator fails the next echo with this text; E_I2C_NO_DEVICE comes back as
        // E_VEXTREL_I2C_NO_DEVICE with nothing logged, while E_I2C_NACK becomes the generic
        // mailbox error plus a log line.
        if (c.fail_text) board_.fw->fail_next(echo, c.fail_text);
        // Otherwise the scripted packets replace the emulator's own answer to the next request.
        if (!c.answer.empty()) board_.fw->script_next(c.answer);
        EXPECT_EQ(exchange(echo, {1, 2, 3, 4}), c.want) << c.what;
        if (c.message) {
            EXPECT_NE(capture::text().find(c.message), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(capture::text(), "") << c.what;
        }
    }
}

TEST_F(MgmtPackets, MultiPartMessagesJoinWithinTheirBudget) {
    std::vector<uint8_t> big(2148);
    // The i*7 pattern, truncated to a byte, makes parts joined in the wrong order or at a wrong
    // offset compare unequal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(exchange(MBOX_MSGTYPE_ECHO, big), E_VEXTREL_OK);
    // Sent as 100 + 1024 + 1024 bytes; answered as 1024 + 1024 + 100.
    const auto req = sent();
    // 2148 = 100 + 2 × 1024: the remainder goes first, 100 bytes in (8+100+7)/8 = 14 words, then
    // 129 words for each 1024-byte part.
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req[0].size(), (8 + 100 + 7) / 8u);
    EXPECT_EQ(req[1].size(), (8 + 1024) / 8u);
    EXPECT_EQ(size_, 2148u);
    EXPECT_EQ(payload(), big);
    // The header kept in buffer_ reports seq_number 2 and mbox_len 1024, the length of one part
    // rather than the joined 2148.
    EXPECT_EQ(header().seq_number, 2);
    EXPECT_EQ(header().mbox_len, 1024);
    EXPECT_EQ(parts_, 6);

    capture::Scope log;
    // The same three-part answer with a budget of only 2 parts runs out and is reported as a
    // time-out.
    EXPECT_EQ(exchange(MBOX_MSGTYPE_ECHO, big, 4096, 2), E_VEXTREL_TIMEOUT);
    EXPECT_NE(capture::text().find("mbox_expect_response(): timeout\n"), std::string::npos);
}

TEST_F(MgmtPackets, MultiPartAnswerFillsABufferOfExactlyItsSize) {
    std::vector<uint8_t> big(1500, 0x3C);
    // 1500 bytes exceed one 1024-byte part; a buffer of exactly header plus payload takes the
    // joined answer, and one byte less is refused.
    ASSERT_EQ(exchange(MBOX_MSGTYPE_ECHO, big, 8 + 1500), E_VEXTREL_OK);
    EXPECT_EQ(payload(), big);
    capture::Scope log;
    EXPECT_EQ(exchange(MBOX_MSGTYPE_ECHO, big, 8 + 1500 - 1), E_VEXTREL_ARM_MBOX_ERROR);
}

TEST_F(MgmtPackets, ResponseLargerThanTheCallersBufferIsAnError) {
    capture::Scope log;
    // 600 bytes do not fit a buffer of 200; nothing may be reported as received.
    EXPECT_EQ(exchange(MBOX_MSGTYPE_ECHO, std::vector<uint8_t>(600, 0x5A), 200),
              E_VEXTREL_ARM_MBOX_ERROR);
    // The log line names the caller's capacity.
    EXPECT_NE(capture::text().find("exceeds the buffer of 200 bytes"), std::string::npos);
    // The mailbox still works after the refusal: a 100-byte answer fits and size_ becomes 100.
    EXPECT_EQ(exchange(MBOX_MSGTYPE_ECHO, std::vector<uint8_t>(100, 0x5A), 200), E_VEXTREL_OK);
    EXPECT_EQ(size_, 100u);
}

TEST_F(MgmtPackets, ParameterAndSilenceFailures) {
    capture::Scope log;
    int32_t parts = 0;
    uint32_t size = 64;
    uint8_t buf[64];
    // Cleared so the emptiness check below sees only what this call read.
    host_.emu().clear_received();
    // parts is 0 here and the call fails on its arguments before reading; the time-out call below
    // sets parts to 1 first.
    EXPECT_EQ(mbox_expect_response(host_.mb(), 1, buf, &parts, &size), E_QUELT_WRONG_PARAMETER);
    EXPECT_TRUE(host_.emu().received().empty());  // nothing read
    // A request the controller does not answer: the wait ends with a time-out.
    const uint8_t setting[2] = {0x50, 1};
    ASSERT_EQ(mbox_send(host_.mb(), MBOX_MSGTYPE_TEMP_MONITOR, setting, 2), E_VEXTREL_OK);
    parts = 1;
    EXPECT_EQ(
        mbox_expect_response_timeout(host_.mb(), MBOX_MSGTYPE_TEMP_MONITOR, buf, &parts, &size, 50),
        E_VEXTREL_TIMEOUT);
    // The controller took the request even though it never answered.
    ASSERT_EQ(board_.fw->board().temp_monitor_requests.size(), 1u);
}

TEST_F(MgmtPackets, BusyMailboxCostsRetries) {
    // The mailbox answers the next two sends busy: a budget of 5 retries ends at 3, while a budget
    // of 2 is used up and the send times out.
    board_.mailbox->script_acks({1, 1});
    // A bare 8-byte header whose first byte is the message type.
    uint8_t packet[8] = {MBOX_MSGTYPE_P3V3_AUX_ON, 0, 0, 0, 0, 0, 0, 0};
    uint32_t retries = 5;
    EXPECT_EQ(mbox_send_packet_timeout(host_.mb(), packet, 8, &retries), E_VEXTREL_OK);
    EXPECT_EQ(retries, 3u);
    board_.mailbox->script_acks({1, 1});
    retries = 2;
    EXPECT_EQ(mbox_send_packet_timeout(host_.mb(), packet, 8, &retries), E_QUELT_MBOX_TIMEOUT);
}

TEST_F(MgmtPackets, FlushDropsStalePacketsThenRevisionIsRead) {
    // Two packets queued for the host unasked, one shaped like an old echo answer; the flush must
    // drop both.
    board_.mailbox->push_to_host(vemu::mgmt_packet({5, 0x4000, 0, 3}, {'o', 'l', 'd'}));
    board_.mailbox->push_to_host(vemu::mgmt_packet({1, 0x4000, 0, 4}, {9, 9, 9, 9}));  // old echo
    ASSERT_EQ(flush_mbox(host_.mb()), E_VEXTREL_OK);
    {
        // to_host is guarded by the mailbox's mutex, so it is read under that lock.
        std::lock_guard<std::mutex> guard(board_.mailbox->mu);
        EXPECT_TRUE(board_.mailbox->to_host.empty());
    }
    ASSERT_EQ(read_arm_fw_revision(host_.mb()), E_VEXTREL_OK);
    ASSERT_NE(host_.mb()->arm_fw_rev, nullptr);
    EXPECT_STREQ(host_.mb()->arm_fw_rev, "2.7.1-emu");
    // The request went out as 8 words, the echo as 12.
    const auto req = sent();
    // sent() holds the flush's 12-word echo first, then read_arm_fw_revision's request of 8 words,
    // not the single header word exchange() sends for an empty payload.
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[0].size(), 12u);
    EXPECT_EQ(req[1].size(), 8u);
}

// The flush token is r & 0xFFFF, r >> 16 with r drawn from 0 ... 32,767: its second field is
// always 0, whatever the generator gives.
TEST_F(MgmtPackets, FlushTokenHasAZeroSecondField) {
    // Seeds up to 0xFFFFFFFF, to show the second field stays 0 for each.
    for (unsigned seed : {1u, 2u, 7u, 12345u, 0xFFFFFFFFu}) {
        std::srand(seed);
        ASSERT_EQ(flush_mbox(host_.mb()), E_VEXTREL_OK) << seed;
        // Each flush sends exactly one echo, the last packet recorded.
        const std::vector<uint64_t> echo = sent().back();
        ASSERT_EQ(echo.size(), 12u);
        const uint64_t token = echo[1] & 0xFFFFFFFFu;  // the 4 bytes after the 8-byte header
        EXPECT_LE(token & 0xFFFF, 32767u) << seed;
        EXPECT_EQ(token >> 16, 0u) << seed;
    }
}

// A controller that keeps talking cannot hold the open: the flush gives up after a bounded
// number of packets without its echo.
TEST_F(MgmtPackets, FlushIsBoundedWhenTheEchoNeverComesAmongTheChatter) {
    // VEXTREL_MBOX_FLUSH_MAX_PACKETS + 50 chatter packets of type 32, more than the flush may
    // read; the expected line below assumes that bound is 1000.
    for (unsigned i = 0; i < VEXTREL_MBOX_FLUSH_MAX_PACKETS + 50; ++i)
        board_.mailbox->push_to_host(vemu::mgmt_packet({32, 0x4000, 0, 2}, {1, 2}));
    capture::Scope log;
    EXPECT_EQ(flush_mbox(host_.mb()), E_QUELT_TIMEOUT);
    EXPECT_NE(capture::text().find("flush_mbox(): no echo among 1000 packets\n"),
              std::string::npos);
}

TEST_F(MgmtPackets, RevisionAnswerMustBeAnAcknowledgedRevisionPacket) {
    struct Case {
        vemu::MgmtHeader header;
        const char* line;
    } cases[] = {
        {{1, 0x4000, 0, 4}, "read_arm_fw_revision(): got wrong message type 0x1\n"},
        {{32, 0x4000, 0, 4}, "read_arm_fw_revision(): got wrong message type 0x20\n"},
        {{5, 0, 0, 4}, "read_arm_fw_revision(): got no acknowledge\n"},
        {{5, 0xC000, 0, 4}, "read_arm_fw_revision(): got no acknowledge\n"},
    };
    for (const Case& c : cases) {
        capture::Scope log;
        // The pushed packet is read as the answer to the revision request; types 1 and 32 are
        // refused by type, statuses 0 and 0xC000 as not acknowledged.
        board_.mailbox->push_to_host(vemu::mgmt_packet(c.header, bytes_of("2019")));
        EXPECT_EQ(read_arm_fw_revision(host_.mb()), E_VEXTREL_ARM_MBOX_ERROR) << c.line;
        // A refused answer leaves arm_fw_rev null.
        EXPECT_EQ(host_.mb()->arm_fw_rev, nullptr) << c.line;
        EXPECT_NE(capture::text().find(c.line), std::string::npos) << capture::text();
        ASSERT_EQ(flush_mbox(host_.mb()), E_VEXTREL_OK);  // the real answer is stale now
    }
}

TEST_F(MgmtPackets, RevisionTextStopsAtTheBytesReceived) {
    // An answer of exactly one word after the header with no terminating zero.
    board_.fw->script_next({vemu::mgmt_packet({5, 0x4000, 0, 8}, bytes_of("ABCDEFGH"))});
    ASSERT_EQ(read_arm_fw_revision(host_.mb()), E_VEXTREL_OK);
    // The 8 received bytes are copied and terminated, giving "ABCDEFGH" though no zero came over
    // the wire.
    EXPECT_STREQ(host_.mb()->arm_fw_rev, "ABCDEFGH");
}

}  // namespace
