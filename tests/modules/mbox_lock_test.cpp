// Mailbox exchange with busy retries, and the lock module contended by two connections.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "emu_domain.h"
#include "support/log_capture.h"

namespace {
using modtest::Addr;

// Fixture with a mailbox queue on port 2 of the root. It keeps the queue's shared state so tests
// can script acknowledgements, queue messages for the host and see what the queue stored.
class MboxTest : public ::testing::Test {
  protected:
    MboxTest() {
        vemu::Tree t(4);
        auto box = std::make_unique<vemu::MailboxQueue>(256);
        // The state is taken while `box` still owns the queue. After the std::move on the next
        // line, `box` is empty.
        state_ = box->state();
        t.add({2}, std::move(box));
        link_ = modtest::open_scanned(t);
        mbox_ = link_->module(Addr{2});
    }
    // Counts only QUELT_CMD_WRITE messages among those the emulator received since its last clear.
    // Each comparison adds 0 or 1.
    size_t writes_sent() {
        size_t n = 0;
        for (const auto& r : link_->emu().received())
            n += quelt_header_get_cmd(&r.header) == QUELT_CMD_WRITE;
        return n;
    }
    // Declared first, so it is destroyed last and still captures log lines while link_ is torn
    // down.
    testsupport::LogCapture log_;
    std::shared_ptr<vemu::MailboxQueue::State> state_;
    std::unique_ptr<modtest::Link> link_;
    quelt_module* mbox_ = nullptr;
};

TEST_F(MboxTest, WriteRetriesWhileBusy) {
    ASSERT_NE(mbox_, nullptr);
    EXPECT_EQ(quelt_mbox_info_check(mbox_), E_QUELT_OK);
    const std::vector<uint64_t> msg = {0x11, 0x22, 0x33};
    struct Case {
        std::vector<uint8_t> acks;
        quelt_status want;
        uint32_t retries_left;
        size_t sends;
        size_t stored;
    };
    // Each call starts with 3 retries. Trace of {1,1,0}: two busy answers cost one retry each (3
    // to 1), and the third send is accepted, so 3 sends store one message. With {1,1,1} the
    // retries reach 0 and the call times out with nothing stored. An empty script gives one
    // accepted send with the retries untouched.
    const Case cases[] = {
        {{1, 1, 0}, E_QUELT_OK, 1, 3, 1},
        {{1, 1, 1}, E_QUELT_MBOX_TIMEOUT, 0, 3, 0},
        {{2}, E_QUELT_MSG_INVALID, 3, 1, 0},  // not an acknowledgement: no retry
        {{}, E_QUELT_OK, 3, 1, 1},
    };
    for (const Case& c : cases) {
        // The received list is cleared per case so writes_sent counts only this case's sends. The
        // stored list is not cleared, so stored counts are taken relative to stored_before.
        link_->emu().clear_received();
        const size_t stored_before = state_->received().size();
        state_->script_acks(c.acks);
        uint32_t retries = 3;
        EXPECT_EQ(quelt_mbox_write(mbox_, 3, msg.data(), &retries), c.want);
        EXPECT_EQ(retries, c.retries_left);
        // Waits for the expected sends to reach the emulator before they are counted.
        ASSERT_TRUE(link_->emu().wait_for_received(c.sends, 1000));
        EXPECT_EQ(writes_sent(), c.sends);
        ASSERT_EQ(state_->received().size(), stored_before + c.stored);
        if (c.stored) {
            EXPECT_EQ(state_->received().back(), msg);
        }
    }
}

TEST_F(MboxTest, OverlongWriteIsRefusedBeforeSending) {
    std::vector<uint64_t> big(65535);
    uint32_t retries = 1;
    link_->emu().clear_received();
    // 65535 words is refused with a log line and 65534 is accepted. writes_sent() == 1 shows that
    // the refused call sent nothing.
    EXPECT_EQ(quelt_mbox_write(mbox_, 65535, big.data(), &retries), E_QUELT_MSG_TOO_LONG);
    EXPECT_EQ(log_.count_containing("mem_count (65535) exceeds max allowed payload (65535)"), 1u);
    ASSERT_EQ(quelt_mbox_write(mbox_, 65534, big.data(), &retries), E_QUELT_OK);
    EXPECT_EQ(writes_sent(), 1u);
}

// Each null count, data or retries pointer is refused without any message reaching the emulator.
// The data-pointer log line is expected exactly once, although both reads pass null data.
TEST_F(MboxTest, NullBuffersAreRefusedBeforeSending) {
    link_->emu().clear_received();
    uint32_t count = 4, retries = 1;
    EXPECT_EQ(quelt_mbox_read(mbox_, nullptr, nullptr), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(quelt_mbox_read(mbox_, &count, nullptr), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(quelt_mbox_write(mbox_, 2, nullptr, &retries), E_QUELT_WRONG_PARAMETER);
    const uint64_t word = 7;
    EXPECT_EQ(quelt_mbox_write(mbox_, 1, &word, nullptr), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(link_->emu().received().size(), 0u);
    EXPECT_EQ(log_.count_containing("quelt_mbox_read(): data must not be a null pointer"), 1u);
}

TEST_F(MboxTest, ReadFetchesInOrderAndNeverOverfillsTheBuffer) {
    // Two messages wait for the host, 6 words and then 2. buf[4] is a sentinel just past the
    // 4-word room that the first read is given.
    state_->push_to_host({1, 2, 3, 4, 5, 6});
    state_->push_to_host({7, 8});
    uint64_t buf[5] = {0, 0, 0, 0, 0xDEAD};
    uint32_t count = 4;
    // The 6-word message does not fit. Its first 4 words are copied (buf[3] == 4), the sentinel
    // stays intact and count keeps 4. The message is still consumed, since the next read returns
    // {7, 8}.
    EXPECT_EQ(quelt_mbox_read(mbox_, &count, buf), E_QUELT_MBOX_BUFFER_TO_SMALL);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(buf[3], 4u);
    EXPECT_EQ(buf[4], 0xDEADu);
    EXPECT_EQ(log_.count_containing(
                  "Provided buffer is to small (4 datawords), expecting 6 datawords to receive"),
              1u);
    // count is both the room on input and the number of words received on output, so it is reset
    // before each read.
    count = 5;
    ASSERT_EQ(quelt_mbox_read(mbox_, &count, buf), E_QUELT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(buf[0], 7u);
    EXPECT_EQ(buf[1], 8u);
    count = 5;
    ASSERT_EQ(quelt_mbox_read(mbox_, &count, buf), E_QUELT_OK);
    // An empty queue answers OK with count 0.
    EXPECT_EQ(count, 0u);
}

// Two hosts: two emulated links whose trees share one lock module.
class LockTest : public ::testing::Test {
  protected:
    // Both links are opened from the same tree t and reach the lock module at port 1. Its state is
    // taken before the module is moved into the tree.
    LockTest() {
        vemu::Tree t(2);
        auto lock = std::make_unique<vemu::LockModule>();
        state_ = lock->state();
        t.add({1}, std::move(lock));
        a_ = modtest::open_scanned(t);
        b_ = modtest::open_scanned(t);
        lock_a_ = a_->module(Addr{1});
        lock_b_ = b_->module(Addr{1});
    }
    // A release has no answer: the other host may only ask once the module has taken it in.
    bool released_within(std::chrono::milliseconds bound) {
        // Polls held() every millisecond. It returns false once the bound has passed and the lock
        // is still held.
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (state_->held()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    testsupport::LogCapture log_;
    std::shared_ptr<vemu::LockModule::State> state_;
    std::unique_ptr<modtest::Link> a_, b_;
    quelt_module* lock_a_ = nullptr;
    quelt_module* lock_b_ = nullptr;
};

TEST_F(LockTest, GrantedDeniedReleased) {
    ASSERT_NE(lock_a_, nullptr);
    ASSERT_NE(lock_b_, nullptr);
    EXPECT_EQ(quelt_lock_info_check(lock_a_), E_QUELT_OK);
    // Timeout 600000 goes in the low half, with a high half of 0.
    EXPECT_EQ(quelt_lock_request(lock_a_, 600000, 0), E_QUELT_OK);
    EXPECT_EQ(quelt_lock_request(lock_b_, 600000, 0), E_QUELT_LOCK_DENIED);
    EXPECT_EQ(quelt_lock_request(lock_a_, 600000, 0), E_QUELT_OK);  // the holder renews
    ASSERT_EQ(quelt_lock_release(lock_a_), E_QUELT_OK);
    // Without this wait, b's request could reach the module before a's release and be denied.
    ASSERT_TRUE(released_within(std::chrono::seconds(5)));
    EXPECT_EQ(quelt_lock_request(lock_b_, 600000, 0), E_QUELT_OK);
    EXPECT_EQ(quelt_lock_request(lock_a_, 600000, 0), E_QUELT_LOCK_DENIED);
    // With a high half of 0, the first recorded request word equals the low half, 600000.
    EXPECT_EQ(state_->requested_timeouts.front(), 600000u);
    ASSERT_EQ(quelt_lock_release(lock_b_), E_QUELT_OK);
}

// An answer of the lock module that nobody asked for (one that came after its reader gave up)
// is already held when the next request goes out: the request gets its own answer, and the
// stray one is dropped and counted.
TEST_F(LockTest, AnswerHeldBeforeTheRequestIsNotTakenForItsAnswer) {
    constexpr uint64_t kDenied = 2;
    // The emulator sends, unasked and from port 1, a read-command message carrying kDenied. The
    // request below returning OK shows this word was not used as its answer.
    ASSERT_TRUE(a_->emu().send({1}, quelt_header_create(QUELT_CMD_READ, 0, 1, 0), {kDenied}));
    // The root's identify answer follows the stray answer on the link: once it is read, the
    // stray answer is held.
    const quelt_msg identify = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 0, 0);
    // Sized for the largest identify answer.
    quelt_msg root[QUELT_IDENTIFY_MAX_WORDS];
    ASSERT_EQ(quelt_write(a_->domain(), Addr{}, &identify), E_QUELT_OK);
    ASSERT_EQ(quelt_read_timeout(a_->domain(), Addr{}, root, QUELT_IDENTIFY_MAX_WORDS, 5000),
              E_QUELT_OK);
    EXPECT_EQ(quelt_lock_request(lock_a_, 600000, 0), E_QUELT_OK);
    EXPECT_EQ(quelt_domain_dropped_answers(a_->domain()), 1u);
    ASSERT_EQ(quelt_lock_release(lock_a_), E_QUELT_OK);
}

TEST_F(LockTest, HardwareTimeOutFreesTheLock) {
    // Low half 150, and after sleeping 250 ms b is granted without any release by a.
    ASSERT_EQ(quelt_lock_request(lock_a_, 150, 0), E_QUELT_OK);
    EXPECT_EQ(quelt_lock_request(lock_b_, 150, 0), E_QUELT_LOCK_DENIED);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(quelt_lock_request(lock_b_, 150, 0), E_QUELT_OK);
}

TEST_F(LockTest, TimeOutHalvesAndOddAnswers) {
    // The high half lands in bits 32-63 of the request word.
    ASSERT_EQ(quelt_lock_request(lock_a_, 5, 1), E_QUELT_OK);
    // Low half 5 and high half 1 give the word 4294967301.
    EXPECT_EQ(state_->requested_timeouts.back(), (1ull << 32) | 5);
    {
        // mu guards scripted_answers, which the module reads on the emulator's side.
        std::lock_guard<std::mutex> lock(state_->mu);
        state_->scripted_answers.push_back((1ull << 32) | 1);
    }
    // The scripted answer, 1 with bit 32 set, yields an internal error and one log line.
    EXPECT_EQ(quelt_lock_request(lock_a_, 1, 0), E_QUELT_INTERNAL_ERROR);
    EXPECT_EQ(log_.count_containing("invalid response from quelt_lock module"), 1u);
}

TEST_F(LockTest, StaleHandleSendsNothing) {
    // Replacing port 1 and rescanning makes lock_a_ stale.
    a_->emu().tree().add({1}, std::make_unique<vemu::Devzero>());
    ASSERT_EQ(quelt_identify_scan(a_->domain()), E_QUELT_OK);
    a_->emu().clear_received();
    EXPECT_EQ(quelt_lock_release(lock_a_), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(quelt_lock_request(lock_a_, 1, 0), E_QUELT_MODULE_INVALID);
    // Gives any stray send time to arrive before the received list is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(a_->emu().received().empty());
}

}  // namespace
