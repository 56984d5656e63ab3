// The receive path: framing, resynchronisation, readers, error reports, limits.
#include <chrono>
#include <thread>

#include "quelt_core/domain_fixture.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class Receive : public DomainTest {
  protected:
    void SetUp() override { open(); }
    // The buffer is refilled with 64 zero words on each call, so nothing from an earlier read
    // stays behind. The default wait is 2 s.
    quelt_status read(const Addr& from, std::vector<quelt_msg>& out, uint32_t timeout_ms = 2000) {
        out.assign(64, 0);
        return quelt_read_timeout(domain_, from, out.data(), 64, timeout_ms);
    }
};

// Each zero word is logged and dropped on its own, which is why the same one-word message appears
// twice before the real message is framed.
TEST_F(Receive, GarbageBeforeHeaderIsDroppedWordByWord) {
    peer_.send_words({0, 0});
    peer_.send_words(routed({1, 0}, hdr(0x20, 1), {0xCAFE}));
    std::vector<quelt_msg> got;
    ASSERT_EQ(read(Addr{1, 0}, got), E_QUELT_OK);
    EXPECT_EQ(got[1], 0xCAFEu);
    EXPECT_EQ(log_.count_containing(
                  "ERROR   : Bad data from backend while waiting for message header: 1 words, "
                  "word[0]=0x0000000000000000"),
              2u);
}

// The timed-out read waits at least its 100 ms and logs once. The message sent afterwards is kept
// and handed to the next read.
TEST_F(Receive, TimeoutThenLateMessageGoesToTheNextRead) {
    std::vector<quelt_msg> got;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read(Addr{1}, got, 100), E_QUELT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(log_.count_containing("ERROR   : quelt_read_timeout(): failed to get the next valid "
                                    "fifo pointer E_QUELT_TIMEOUT"),
              1u);
    peer_.send_words(routed({1}, hdr(0x20, 0)));
    EXPECT_EQ(read(Addr{1}, got), E_QUELT_OK);
}

// Answers queue per source address. Reading 02 first skips 01's earlier answer, which is still
// waiting afterwards. A second read from 02 has nothing left and times out.
TEST_F(Receive, AnswersAreMatchedPerAddress) {
    peer_.send_words(routed({1}, hdr(0x20, 1), {0xA}));
    peer_.send_words(routed({2}, hdr(0x20, 1), {0xB}));
    std::vector<quelt_msg> got;
    ASSERT_EQ(read(Addr{2}, got), E_QUELT_OK);
    EXPECT_EQ(got[1], 0xBu);
    ASSERT_EQ(read(Addr{1}, got), E_QUELT_OK);
    EXPECT_EQ(got[1], 0xAu);
    EXPECT_EQ(read(Addr{2}, got, 50), E_QUELT_TIMEOUT);
}

// A 39-word payload read with a maximum of 32 fills got[0..31] (header plus 31 payload words, so
// got[31] = 31) and leaves got[32] untouched. The header still reports the full length of 39.
TEST_F(Receive, LongAnswerIsCutToTheReadersMaximum) {
    std::vector<quelt_msg> payload(39);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = i + 1;
    peer_.send_words(routed({1}, hdr(0x20, 39), payload));
    std::vector<quelt_msg> got(40, 0xDEAD);
    ASSERT_EQ(quelt_read_timeout(domain_, Addr{1}, got.data(), 32, 2000), E_QUELT_OK);
    EXPECT_EQ(quelt_header_get_length(&got[0]), 39);
    EXPECT_EQ(got[31], 31u);
    EXPECT_EQ(got[32], 0xDEADu);
}

// The error message comes from 01-03, yet the reader waiting on 01 is ended by it, and so is a
// later reader. Its payload text goes to the log as written.
TEST_F(Receive, ErrorReportEndsWaitingAndLaterReaders) {
    std::vector<quelt_msg> got;
    quelt_status waiting = -1;
    std::thread reader([&] {
        std::vector<quelt_msg> buf(8);
        waiting = quelt_read(domain_, Addr{1}, buf.data(), 8);
    });
    std::this_thread::sleep_for(50ms);
    quelt_msg text[2] = {0, 0};
    // "boom!" with its terminating NUL is 6 bytes, inside the two zeroed words.
    memcpy(text, "boom!", 6);
    peer_.send_words(routed({1, 3}, hdr(0x05, 2), {text[0], text[1]}));
    reader.join();
    EXPECT_EQ(waiting, E_QUELT_ERROR_FROM_DOWNSTREAM_SYSTEM);
    EXPECT_EQ(read(Addr{1}, got), E_QUELT_ERROR_FROM_DOWNSTREAM_SYSTEM);
    EXPECT_EQ(log_.count_containing("ERROR   : quelt_backend_read_thread(): boom!\n"), 1u);
    EXPECT_GE(log_.count_containing("ERROR   : quelt_read_timeout(): backend read thread failed "
                                    "with error E_QUELT_ERROR_FROM_DOWNSTREAM_SYSTEM"),
              1u);
    // Writes still go out after the thread stopped.
    quelt_msg msg[1] = {hdr(0x02, 0)};
    EXPECT_EQ(quelt_write(domain_, Addr{}, msg), E_QUELT_OK);
}

// Answers that came before the link dropped are still handed out, each to its address in the
// order they came; only then does a reader get the link's failure. The drop loses only what
// never arrived.
TEST_F(Receive, AnswersThatCameBeforeALinkDropAreStillReadInOrder) {
    // 01's three answers, then one from 02, all arrive before the drop.
    for (quelt_msg v : {0xA1, 0xA2, 0xA3}) peer_.send_words(routed({1}, hdr(0x20, 1), {v}));
    peer_.send_words(routed({2}, hdr(0x20, 1), {0xB1}));
    peer_.drop();
    std::vector<quelt_msg> got;
    // Nothing ever comes from 3: its reader returns once the receive path has seen the drop.
    ASSERT_EQ(read(Addr{3}, got), E_QUELT_BACKEND_READ_FAILED);
    for (quelt_msg v : {0xA1, 0xA2, 0xA3}) {
        ASSERT_EQ(read(Addr{1}, got), E_QUELT_OK);
        EXPECT_EQ(got[1], v);
    }
    ASSERT_EQ(read(Addr{2}, got), E_QUELT_OK);
    EXPECT_EQ(got[1], 0xB1u);
    // Only once the queued answers are used up does each address report the link failure.
    EXPECT_EQ(read(Addr{1}, got), E_QUELT_BACKEND_READ_FAILED);
    EXPECT_EQ(read(Addr{2}, got), E_QUELT_BACKEND_READ_FAILED);
}

// routed() makes the routing header claim 2 words. After the change the inner header accounts for
// only 1 of them, and the receive thread stops with E_QUELT_MSG_INVALID, which the reader gets.
TEST_F(Receive, InnerLengthMismatchStopsTheThread) {
    std::vector<quelt_msg> w = routed({1}, hdr(0x20, 1), {7});
    w[1] = hdr(0x20, 0);  // routing header promises 2 words, the inner header only 1
    peer_.send_words(w);
    std::vector<quelt_msg> got;
    EXPECT_EQ(read(Addr{1}, got), E_QUELT_MSG_INVALID);
}

TEST_F(Receive, MessagesLargerThanTheBuffersStopTheThread) {
    // Fits: a message of 65,406 words one level down (65,407 on the link).
    std::vector<quelt_msg> payload(65405, 9);
    peer_.send_words(routed({1}, hdr(0x20, 65405), payload));
    std::vector<quelt_msg> big(65406);
    // The reader's maximum of 65406 takes the whole decoded entry, so big[65405] is the last
    // payload word.
    ASSERT_EQ(quelt_read_timeout(domain_, Addr{1}, big.data(), 65406, 5000), E_QUELT_OK);
    EXPECT_EQ(big[65405], 9u);
    // One word more no longer fits a decoded entry.
    payload.push_back(9);
    peer_.send_words(routed({1}, hdr(0x20, 65406), payload));
    // 65406 payload words plus the header come to 65407 decoded words. The thread stops, and even
    // a read with a 10-word maximum gets E_QUELT_MSG_TOO_LONG.
    EXPECT_EQ(quelt_read_timeout(domain_, Addr{1}, big.data(), 10, 5000), E_QUELT_MSG_TOO_LONG);
}

TEST_F(Receive, HeaderAnnouncingMoreThanTheReceiveBufferStopsTheThread) {
    // A lone header with no routing levels announces 65535 words, and no payload is sent after it.
    // The root reader still gets E_QUELT_MSG_TOO_LONG.
    peer_.send_words({hdr(0x20, 65535)});
    std::vector<quelt_msg> got;
    EXPECT_EQ(read(Addr{}, got), E_QUELT_MSG_TOO_LONG);
}

TEST_F(Receive, UnreadAnswersNeverHoldBackOthers) {
    quelt_fifo* ring = quelt_fifo_create();
    ASSERT_EQ(quelt_fifo_init(ring, 4), E_QUELT_OK);
    Addr source{7};  // the registration keeps a pointer to it
    ASSERT_EQ(quelt_register_upstream_fifo_ex(domain_, source, 0x22, 0x23, ring, false),
              E_QUELT_OK);
    // Five of the largest answers nobody reads: the held budget keeps the newest four.
    std::vector<quelt_msg> payload(65405);
    // payload[0] numbers each answer 0..4, so the reads below can tell which one was dropped.
    for (quelt_msg i = 0; i < 5; ++i) {
        payload[0] = i;
        peer_.send_words(routed({1}, hdr(0x20, 65405), payload));
    }
    peer_.send_words(routed({7}, hdr(0x22, 1), {0x5EA}));
    quelt_msg word = 0;
    uint32_t n = 1;
    // The answer from 07 reaches the registered ring although five large answers to 01 are still
    // unread.
    EXPECT_EQ(quelt_fifo_read(ring, &word, &n, 5000), E_QUELT_OK);
    EXPECT_EQ(word, 0x5EAu);
    EXPECT_EQ(quelt_domain_dropped_answers(domain_), 1u);
    std::vector<quelt_msg> got;
    // The count starts at 1 because answer 0 was dropped; the other four come out in the order
    // they arrived.
    for (quelt_msg i = 1; i < 5; ++i) {
        ASSERT_EQ(read(Addr{1}, got), E_QUELT_OK);
        EXPECT_EQ(got[1], i);
    }
    // The registration is removed before the ring is destroyed, so the receive path no longer
    // refers to it.
    ASSERT_EQ(quelt_unregister_upstream_fifo(domain_, source, 0x22), E_QUELT_OK);
    quelt_fifo_destroy(ring);
    quelt_fifo_free(ring);
}

}  // namespace
