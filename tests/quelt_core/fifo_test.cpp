// Word FIFO: capacity, overflow, time-outs, flush and wrap-around.
#include "quelt/fifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "quelt/status.h"

namespace {

struct Ring {
    quelt_fifo* f = quelt_fifo_create();
    explicit Ring(uint32_t k) { EXPECT_EQ(quelt_fifo_init(f, k), E_QUELT_OK); }
    ~Ring() {
        quelt_fifo_destroy(f);
        quelt_fifo_free(f);
    }
};

std::vector<quelt_msg> iota(size_t n, quelt_msg from = 1) {
    std::vector<quelt_msg> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(WordFifo, OverflowIsStickyUntilInit) {
    Ring r(3);
    auto w = iota(8);
    EXPECT_EQ(quelt_fifo_write_nonblocking(r.f, w.data(), 8), E_QUELT_FIFO_OVERFLOW);
    EXPECT_EQ(quelt_fifo_fill(r.f), 7u);
    quelt_msg out[8];
    uint32_t n = 1;
    EXPECT_EQ(quelt_fifo_read(r.f, out, &n, 10), E_QUELT_FIFO_OVERFLOW);
    EXPECT_EQ(quelt_fifo_write(r.f, w.data(), 1), E_QUELT_FIFO_OVERFLOW);
    quelt_fifo_reset(r.f);
    EXPECT_EQ(quelt_fifo_fill(r.f), 0u);
    EXPECT_EQ(quelt_fifo_read(r.f, out, &n, 10), E_QUELT_FIFO_OVERFLOW);  // reset keeps it
    ASSERT_EQ(quelt_fifo_init(r.f, 3), E_QUELT_OK);
    EXPECT_EQ(quelt_fifo_write_nonblocking(r.f, w.data(), 7), E_QUELT_OK);
}

TEST(WordFifo, TimeoutReportsWordsAlreadyCopied) {
    Ring r(4);
    auto w = iota(4);
    ASSERT_EQ(quelt_fifo_write(r.f, w.data(), 4), E_QUELT_OK);
    quelt_msg out[10] = {};
    uint32_t n = 10;
    EXPECT_EQ(quelt_fifo_read(r.f, out, &n, 50), E_QUELT_TIMEOUT);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::vector<quelt_msg>(out, out + 4), w);
    n = 0;
    EXPECT_EQ(quelt_fifo_read(r.f, out, &n, 50), E_QUELT_OK);
}

TEST(WordFifo, WrapAroundKeepsOrder) {
    Ring r(3);
    quelt_msg out[7];
    auto first = iota(5);
    ASSERT_EQ(quelt_fifo_write(r.f, first.data(), 5), E_QUELT_OK);
    uint32_t n = 5;
    ASSERT_EQ(quelt_fifo_read(r.f, out, &n, 10), E_QUELT_OK);
    auto second = iota(6, 100);  // lands in two pieces across the end of the array
    ASSERT_EQ(quelt_fifo_write_nonblocking(r.f, second.data(), 6), E_QUELT_OK);
    n = 6;
    ASSERT_EQ(quelt_fifo_read(r.f, out, &n, 10), E_QUELT_OK);
    EXPECT_EQ(std::vector<quelt_msg>(out, out + 6), second);
}

TEST(WordFifo, FlushEndsOnlyFlushAwareReads) {
    Ring r(4);
    quelt_msg one = 42, out[4];
    ASSERT_EQ(quelt_fifo_write(r.f, &one, 1), E_QUELT_OK);
    uint32_t n = 4;
    std::thread flusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        quelt_fifo_flush(r.f);
    });
    EXPECT_EQ(quelt_fifo_read_flush(r.f, out, &n, 0), E_QUELT_FIFO_FLUSH);
    flusher.join();
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out[0], 42u);
    // A plain read ignores a flush request and keeps waiting for its data.
    quelt_fifo_flush(r.f);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        quelt_fifo_write(r.f, &one, 1);
    });
    n = 1;
    EXPECT_EQ(quelt_fifo_read(r.f, out, &n, 0), E_QUELT_OK);
    writer.join();
}

TEST(WordFifo, BlockingProducerAndConsumerMoveALongStream) {
    Ring r(4);
    constexpr uint32_t kWords = 100000;
    std::thread producer([&] {
        auto w = iota(kWords);
        for (uint32_t i = 0; i < kWords; i += 1000) quelt_fifo_write(r.f, &w[i], 1000);
    });
    std::vector<quelt_msg> got(kWords);
    uint32_t done = 0;
    while (done < kWords) {
        uint32_t n = 37 < kWords - done ? 37 : kWords - done;
        ASSERT_EQ(quelt_fifo_read(r.f, &got[done], &n, 5000), E_QUELT_OK);
        done += n;
    }
    producer.join();
    EXPECT_EQ(got, iota(kWords));
}

// Readers sleep until the words they still need are in, not per piece: a reader waiting for a
// short stretch must still wake while another waits for a long one, whatever their order.
TEST(WordFifo, EveryWaitingReaderWakesOnceItsOwnWordsAreIn) {
    Ring r(10);
    std::vector<quelt_msg> small(20), big(600);
    std::atomic<bool> small_done{false};
    std::thread small_reader([&] {
        uint32_t n = 20;
        EXPECT_EQ(quelt_fifo_read(r.f, small.data(), &n, 0), E_QUELT_OK);
        small_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::thread big_reader([&] {
        uint32_t n = 600;
        EXPECT_EQ(quelt_fifo_read(r.f, big.data(), &n, 0), E_QUELT_OK);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto w = iota(620);
    for (uint32_t i = 0; i < 20; i += 5) ASSERT_EQ(quelt_fifo_write(r.f, &w[i], 5), E_QUELT_OK);
    for (int i = 0; i < 500 && !small_done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(small_done) << "the short read still sleeps with its words in the ring";
    // The rest releases every reader, also after a failure above.
    ASSERT_EQ(quelt_fifo_write(r.f, &w[20], 600), E_QUELT_OK);
    small_reader.join();
    big_reader.join();
    EXPECT_EQ(small, std::vector<quelt_msg>(w.begin(), w.begin() + 20));
    EXPECT_EQ(big, std::vector<quelt_msg>(w.begin() + 20, w.end()));
}

// A reader that waits on the empty ring takes the words straight into its own buffer; a producer
// that was waiting for room meanwhile must not put words into the ring behind it, or they would
// come after later ones. Many short rounds, since the order of the two threads varies.
TEST(WordFifo, AProducerWaitingForRoomKeepsTheOrderBesideAWaitingReader) {
    const auto w = iota(30);
    for (int round = 0; round < 200; ++round) {
        Ring r(3);
        std::thread producer([&] { quelt_fifo_write(r.f, w.data(), 30); });
        std::vector<quelt_msg> got(30), rest(30);
        uint32_t n = 30, m = 30;
        const quelt_status st = quelt_fifo_read(r.f, got.data(), &n, 2000);
        if (st != E_QUELT_OK) quelt_fifo_read(r.f, rest.data(), &m, 100);  // frees the producer
        producer.join();
        ASSERT_EQ(st, E_QUELT_OK) << "round " << round;
        ASSERT_EQ(got, w) << "round " << round;
    }
}

}  // namespace
