// Upstream registrations: routing of streaming payloads, flush messages, full rings.
#include <chrono>
#include <thread>

#include "quelt_core/domain_fixture.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class Upstream : public DomainTest {
  protected:
    void SetUp() override {
        open();
        ring_ = quelt_fifo_create();
        ASSERT_EQ(quelt_fifo_init(ring_, 3), E_QUELT_OK);  // holds 7 words
    }
    void TearDown() override {
        DomainTest::TearDown();
        quelt_fifo_destroy(ring_);
        quelt_fifo_free(ring_);
    }
    // A reader round trip proves the thread handled everything sent before it.
    void sync() {
        peer_.send_words(routed({9}, hdr(0x20, 0)));
        quelt_msg h;
        ASSERT_EQ(quelt_read_timeout(domain_, Addr{9}, &h, 1, 2000), E_QUELT_OK);
    }
    quelt_fifo* ring_ = nullptr;
    Addr source_{1, 4};
};

// One registration per source address and command: a second one for 0x22 at 01-04 is refused even
// with another flush command and the blocking flag set, and it is logged once; unregistering twice
// is refused the second time, also with one log line.
TEST_F(Upstream, RegistrationIsUniquePerAddressAndCommand) {
    EXPECT_EQ(quelt_register_upstream_fifo_ex(domain_, source_, 0x22, 0x23, ring_, false),
              E_QUELT_OK);
    EXPECT_EQ(quelt_register_upstream_fifo_with_flush(domain_, source_, 0x22, 0x24, ring_, true),
              E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(log_.count_containing("A upstream fifo is already registered at QUELT address 01-04"),
              1u);
    EXPECT_EQ(quelt_unregister_upstream_fifo(domain_, source_, 0x22), E_QUELT_OK);
    EXPECT_EQ(quelt_unregister_upstream_fifo(domain_, source_, 0x22), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(log_.count_containing("The upstream fifo at QUELT address 01-04 is not registered"),
              1u);
}

// The three 0x22 payload words land in the ring, and the 0x23 message from the same source (the
// flush command given at registration) makes quelt_fifo_read_flush return E_QUELT_FIFO_FLUSH; `n`
// goes in as room (8) and comes back as words read (3), so out[2] is the last payload word.
TEST_F(Upstream, PayloadGoesToTheRingAndFlushWakesTheConsumer) {
    ASSERT_EQ(quelt_register_upstream_fifo_ex(domain_, source_, 0x22, 0x23, ring_, false),
              E_QUELT_OK);
    peer_.send_words(routed({1, 4}, hdr(0x22, 3), {1, 2, 3}));
    peer_.send_words(routed({1, 4}, hdr(0x23, 1), {0}));
    quelt_msg out[8];
    uint32_t n = 8;
    EXPECT_EQ(quelt_fifo_read_flush(ring_, out, &n, 2000), E_QUELT_FIFO_FLUSH);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(out[2], 3u);
    // The flush message never reaches a reader; another command from the source does.
    peer_.send_words(routed({1, 4}, hdr(0x20, 0)));
    quelt_msg h;
    // Reading at the source address yields the 0x20 header, not the 0x23 flush, so the flush was
    // taken out of the stream.
    ASSERT_EQ(quelt_read_timeout(domain_, source_, &h, 1, 2000), E_QUELT_OK);
    EXPECT_EQ(quelt_header_get_cmd(&h), 0x20);
    EXPECT_EQ(quelt_unregister_upstream_fifo(domain_, source_, 0x22), E_QUELT_OK);
}

// Non-blocking registration: an 8-word payload meets the 7-word ring, so the surplus is dropped,
// the ring reports E_QUELT_FIFO_OVERFLOW on the next read, one line is logged, and the domain
// thread keeps status OK.
TEST_F(Upstream, FullNonBlockingRingOverflowsAndTheThreadGoesOn) {
    ASSERT_EQ(quelt_register_upstream_fifo_ex(domain_, source_, 0x22, 0x23, ring_, false),
              E_QUELT_OK);
    peer_.send_words(routed({1, 4}, hdr(0x22, 8), std::vector<quelt_msg>(8, 1)));
    // Waiting for the round trip makes sure the 8-word message was fully handled before the ring
    // is inspected.
    sync();
    quelt_msg out[8];
    uint32_t n = 1;
    EXPECT_EQ(quelt_fifo_read(ring_, out, &n, 100), E_QUELT_FIFO_OVERFLOW);
    EXPECT_EQ(
        log_.count_containing("failed to put payload into upstream fifo E_QUELT_FIFO_OVERFLOW"),
        1u);
    EXPECT_EQ(quelt_domain_thread_status(domain_), E_QUELT_OK);
    EXPECT_EQ(quelt_unregister_upstream_fifo(domain_, source_, 0x22), E_QUELT_OK);
}

// Blocking registration: 10 payload words meet 7 words of room, so the thread stalls after filling
// the ring until something ends the wait.
TEST_F(Upstream, UnregisterEndsAWaitForRoomInABlockingRing) {
    ASSERT_EQ(quelt_register_upstream_fifo_ex(domain_, source_, 0x22, 0x23, ring_, true),
              E_QUELT_OK);
    peer_.send_words(routed({1, 4}, hdr(0x22, 10), std::vector<quelt_msg>(10, 1)));
    std::this_thread::sleep_for(100ms);  // the thread now waits for room, 7 words in
    EXPECT_EQ(quelt_fifo_fill(ring_), 7u);
    // Registrations stay usable while it waits: state_lock is not held across the wait.
    Addr other{2};
    // The same ring may be registered at a second address while the thread is blocked on it.
    EXPECT_EQ(quelt_register_upstream_fifo_ex(domain_, other, 0x22, 0x23, ring_, false),
              E_QUELT_OK);
    EXPECT_EQ(quelt_unregister_upstream_fifo(domain_, other, 0x22), E_QUELT_OK);
    // Unregistering the stalled source is what releases the waiting thread; the sync after it
    // proves messages flow again.
    EXPECT_EQ(quelt_unregister_upstream_fifo(domain_, source_, 0x22), E_QUELT_OK);
    sync();  // the thread is receiving again
    EXPECT_EQ(quelt_domain_thread_status(domain_), E_QUELT_OK);
}

TEST_F(Upstream, CloseEndsAWaitForRoomInABlockingRing) {
    ASSERT_EQ(quelt_register_upstream_fifo_ex(domain_, source_, 0x22, 0x23, ring_, true),
              E_QUELT_OK);
    peer_.send_words(routed({1, 4}, hdr(0x22, 10), std::vector<quelt_msg>(10, 1)));
    std::this_thread::sleep_for(100ms);
    // Closing while the thread is blocked on a full ring must not hang.
    EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);  // returns: the close unregisters first
}

}  // namespace
