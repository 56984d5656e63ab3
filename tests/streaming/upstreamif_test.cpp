// Upstream interface client against the emulated module: long streams through blocking and
// non-blocking rings, credits, overflow and flush, and init failures.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "emu/streaming_models.h"
#include "modules/emu_domain.h"
#include "support/log_capture.h"

namespace {
using modtest::Addr;
using Source = vemu::UpstreamIf::Source;

// The emulated source's first word; every check expects the i-th word of a stream to equal kFirst
// + i.
constexpr uint64_t kFirst = 0x5EED000000000000ull;

class UpstreamTest : public ::testing::Test {
  protected:
    // Puts an upstream interface model of the given version at address {1}, serves the tree and
    // looks up the module there. An ASSERT failing in here ends only this helper, not the calling
    // test.
    void open(unsigned version, unsigned hw_exp = 10) {
        vemu::Tree t(4);
        auto up = std::make_unique<vemu::UpstreamIf>(version, hw_exp);
        // The shared state is taken before the move, since `up` is empty once the tree owns the
        // model.
        state_ = up->state();
        t.add({1}, std::move(up));
        link_ = modtest::open_scanned(t);
        module_ = link_->module(Addr{1});
        ASSERT_NE(module_, nullptr);
    }
    // Runs even when an ASSERT ended the test early, so a handle left open by a failed case is
    // still destroyed.
    void TearDown() override { quelt_upstreamif_destroy(&h_); }
    // A round trip to the module: every message sent before it has been handled.
    void sync() {
        uint8_t enabled = 0;
        ASSERT_EQ(
            quelt_upstreamif_get_settings(module_, nullptr, nullptr, nullptr, nullptr, &enabled),
            E_QUELT_OK);
    }
    // Copied under the state's mutex, so the test compares a snapshot rather than the live vector.
    std::vector<uint64_t> credits() {
        std::lock_guard<std::mutex> lock(state_->mu);
        return state_->credit_messages;
    }
    uint64_t last_control() {
        std::lock_guard<std::mutex> lock(state_->mu);
        // ~0 when no control word has arrived, so an empty record never compares equal to the stop
        // word 0.
        return state_->control_words.empty() ? ~0ull : state_->control_words.back();
    }

    testsupport::LogCapture log_;
    std::shared_ptr<vemu::UpstreamIf::State> state_;
    std::unique_ptr<modtest::Link> link_;
    quelt_module* module_ = nullptr;
    quelt_upstreamif* h_ = nullptr;
};

// One stream scenario: the interface version, blocking or non-blocking ring, the ring's size
// exponent, the max and min passed to init, the number of words the source sends and its pacing
// rate (0 in the unpaced cases).
struct StreamCase {
    unsigned version;
    bool blocking;
    uint32_t ring_exp;
    uint16_t max, min;
    uint64_t total;
    uint64_t rate;
};

TEST_F(UpstreamTest, LongSequenceArrivesWordForWord) {
    const StreamCase cases[] = {
        {3, true, 10, 256, 64, 300000, 0},    // credits keep a small ring from ever filling
        {4, true, 12, 4000, 1, 200000, 0},    // messages larger than a credit allows
        {1, true, 8, 100, 10, 50000, 0},      // no credits: the receive thread waits for room
        {2, false, 18, 512, 512, 100000, 0},  // ring large enough for the whole stream
        {3, true, 10, 64, 16, 4000, 200000},  // a paced source
    };
    for (const StreamCase& c : cases) {
        // Names the failing case in the output, e.g. version 4 with ring exponent 12 traces as
        // 412.
        SCOPED_TRACE(c.version * 100 + c.ring_exp);
        open(c.version);
        state_->set_source({c.total, c.rate, kFirst});
        ASSERT_EQ(quelt_upstreamif_init_ex(module_, c.max, c.min, c.ring_exp, &h_, c.blocking),
                  E_QUELT_OK);
        ASSERT_EQ(quelt_upstreamif_start(h_), E_QUELT_OK);
        std::vector<quelt_msg> got(1000);
        uint64_t next = 0;
        while (next < c.total) {
            // Asks for at most the buffer's 1000 words and never more than remain, so the last
            // read does not wait for words that will never come.
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(got.size(), c.total - next));
            // With the fourth argument true a flush ends the read; n goes in as capacity and comes
            // back as the count delivered, which may be less than asked.
            ASSERT_EQ(quelt_upstreamif_get_data_ex(h_, got.data(), &n, false, true, 5000),
                      E_QUELT_OK);
            // Each word is checked against its position in the whole stream, and the index is
            // printed on a mismatch.
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(got[i], kFirst + next + i) << next + i;
            next += n;
        }
        // After the last word only the source's flush is left, so a plain read returns FIFO_FLUSH
        // with no words.
        uint32_t n = 10;
        EXPECT_EQ(quelt_upstreamif_get_data(h_, got.data(), &n), E_QUELT_FIFO_FLUSH);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(quelt_upstreamif_stop(h_), E_QUELT_OK);
        EXPECT_EQ(quelt_upstreamif_destroy(&h_), E_QUELT_OK);
        EXPECT_EQ(h_, nullptr);
        // Dropping the link lets the next case start on a fresh module.
        link_.reset();
    }
}

TEST_F(UpstreamTest, CreditsFollowTheReads) {
    struct Case {
        unsigned version;
        std::vector<uint64_t> at_start, after_5, after_8;
    };
    // With ring exponent 6 the first credit is 63 words. Reading 5 stays below the min of 8, so
    // nothing is sent; after 8 words a credit of 8 follows. Version 2 sends no credits at all.
    const Case cases[] = {
        {3, {63}, {63}, {63, 8}},
        {4, {63}, {63}, {63, 8}},
        {2, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        open(c.version);
        state_->set_source({63, 0, kFirst});
        ASSERT_EQ(quelt_upstreamif_init(module_, 0x100, 8, 6, &h_), E_QUELT_OK);
        ASSERT_EQ(quelt_upstreamif_start(h_), E_QUELT_OK);
        ASSERT_TRUE(state_->wait_sent(5000));
        sync();  // the module has taken in everything the start sent
        EXPECT_EQ(last_control(), 0x0000010008010001ull);  // enable, max 0x100, min 8, blocking
        EXPECT_EQ(credits(), c.at_start);
        std::vector<quelt_msg> got(8);
        uint32_t n = 5;
        ASSERT_EQ(quelt_upstreamif_get_data(h_, got.data(), &n), E_QUELT_OK);
        sync();
        EXPECT_EQ(credits(), c.after_5);
        n = 3;
        ASSERT_EQ(quelt_upstreamif_get_data(h_, got.data() + 5, &n), E_QUELT_OK);
        sync();
        EXPECT_EQ(credits(), c.after_8);
        // Both reads together yield the first eight words in order.
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], kFirst + i);
        EXPECT_EQ(quelt_upstreamif_destroy(&h_), E_QUELT_OK);
        link_.reset();
    }
}

// The first credit is what the ring holds: the module fills the ring exactly, the receive
// thread never waits on it, and the answer to a stop still gets through.
TEST_F(UpstreamTest, FullBlockingRingNeverStallsTheStop) {
    open(3);
    state_->set_source({1000, 0, kFirst});
    // Ring exponent 5 gives a first credit of 31, against 1000 words the source could send.
    ASSERT_EQ(quelt_upstreamif_init(module_, 16, 1, 5, &h_), E_QUELT_OK);
    ASSERT_EQ(quelt_upstreamif_start(h_), E_QUELT_OK);
    sync();
    EXPECT_EQ(credits(), std::vector<uint64_t>{31});
    {
        std::unique_lock<std::mutex> lock(state_->mu);
        // Waits up to 10 s for the module to send the full credit.
        ASSERT_TRUE(state_->cv.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return state_->sent_words >= 31; }));
    }
    sync();  // the 31 words are in the ring
    EXPECT_EQ(quelt_upstreamif_stop(h_), E_QUELT_OK);
    std::lock_guard<std::mutex> lock(state_->mu);
    // The source stayed at the credit: the ring was full, yet the stop's answer arrived.
    EXPECT_EQ(state_->sent_words, 31u);
}

TEST_F(UpstreamTest, OverflowReportsNoWords) {
    // Run once with the overflow ignored and once with it reported.
    for (bool ignore : {true, false}) {
        open(2);
        state_->set_source({100, 0, kFirst});
        // A non-blocking ring with exponent 4 is far smaller than the 100 words sent, so it
        // overflows.
        ASSERT_EQ(quelt_upstreamif_init_ex(module_, 10, 10, 4, &h_, false), E_QUELT_OK);
        ASSERT_EQ(quelt_upstreamif_start(h_), E_QUELT_OK);
        ASSERT_TRUE(state_->wait_sent(5000));
        sync();  // the flush behind the data has been through the receive thread too
        std::vector<quelt_msg> got(10, 0);
        uint32_t n = 10;
        EXPECT_EQ(quelt_upstreamif_get_data_ex(h_, got.data(), &n, ignore, true, 100),
                  E_QUELT_FIFO_OVERFLOW);
        // No words are delivered on overflow, even though the ring holds data.
        EXPECT_EQ(n, 0u);
        sync();
        // Only an overflow that is not ignored stops the module.
        EXPECT_EQ(last_control() == 0, !ignore);
        EXPECT_EQ(log_.count_containing("quelt_fifo_read() failed with E_QUELT_FIFO_OVERFLOW"),
                  ignore ? 0u : 1u);
        EXPECT_EQ(quelt_upstreamif_destroy(&h_), E_QUELT_OK);
        link_.reset();
        // The capture is emptied so the next pass counts only its own message.
        log_.clear();
    }
}

TEST_F(UpstreamTest, FlushEndsOnlyFlushAwareReads) {
    open(2);
    state_->set_source({20, 0, kFirst});
    ASSERT_EQ(quelt_upstreamif_init(module_, 8, 4, 8, &h_), E_QUELT_OK);
    ASSERT_EQ(quelt_upstreamif_start(h_), E_QUELT_OK);
    std::vector<quelt_msg> got(100, 0);
    uint32_t n = 100;
    // A plain read stops at the flush, returning the 20 words together with FIFO_FLUSH.
    EXPECT_EQ(quelt_upstreamif_get_data(h_, got.data(), &n), E_QUELT_FIFO_FLUSH);
    ASSERT_EQ(n, 20u);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(got[i], kFirst + i);

    // The second batch continues the numbering at kFirst + 20.
    state_->set_source({20, 0, kFirst + 20});
    ASSERT_TRUE(state_->wait_sent(5000));
    sync();
    n = 100;
    // A read that is not flush-aware passes over the flush and runs into its 50 timeout, still
    // returning the 20 words, the last being kFirst + 39.
    EXPECT_EQ(quelt_upstreamif_get_data_ex(h_, got.data(), &n, false, false, 50), E_QUELT_TIMEOUT);
    ASSERT_EQ(n, 20u);
    EXPECT_EQ(got[19], kFirst + 39);
}

TEST_F(UpstreamTest, FailedInitLeavesNothingBehind) {
    struct Case {
        unsigned version;
        uint16_t max, min;
        quelt_status want;
        bool sends;
    };
    // Rejected parameters: min above max (32 > 16), min 0, and max 65407; versions 5 and 0 are
    // refused as invalid modules.
    const Case cases[] = {
        {3, 16, 32, E_QUELT_WRONG_PARAMETER, false},   {3, 16, 0, E_QUELT_WRONG_PARAMETER, false},
        {3, 65407, 1, E_QUELT_WRONG_PARAMETER, false}, {5, 16, 1, E_QUELT_MODULE_INVALID, true},
        {0, 16, 1, E_QUELT_MODULE_INVALID, true},
    };
    for (const Case& c : cases) {
        // For example, version 3 with max 65407 traces as 365407.
        SCOPED_TRACE(c.version * 100000 + c.max);
        open(c.version);
        link_->emu().clear_received();
        EXPECT_EQ(quelt_upstreamif_init(module_, c.max, c.min, 6, &h_), c.want);
        EXPECT_EQ(h_, nullptr);
        sync();
        // Parameter errors are caught before the module hears anything, leaving only the sync's
        // request; a version error follows one message from init.
        EXPECT_EQ(link_->emu().received().size(), c.sends ? 2u : 1u);
        // The ring registration went away with the failed init.
        quelt_fifo* fifo = quelt_fifo_create();
        ASSERT_EQ(quelt_fifo_init(fifo, 4), E_QUELT_OK);
        EXPECT_EQ(quelt_register_upstream_fifo_ex(link_->domain(), module_->address, 0x22, 0x23,
                                                  fifo, true),
                  E_QUELT_OK);
        EXPECT_EQ(quelt_unregister_upstream_fifo(link_->domain(), module_->address, 0x22),
                  E_QUELT_OK);
        // Torn down in two steps, matching the separate create and init.
        quelt_fifo_destroy(fifo);
        quelt_fifo_free(fifo);
        link_.reset();
    }
    // A null module or handle is refused before anything else.
    EXPECT_EQ(quelt_upstreamif_init(nullptr, 16, 1, 6, &h_), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(quelt_upstreamif_start(nullptr), E_QUELT_MODULE_INVALID);
}
}  // namespace
