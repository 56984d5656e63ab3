// Answers routed per address: readers of different modules of one domain at the same time,
// answers that come after their reader gave up, and key material kept out of every trace.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "emu/emulator.h"
#include "quelt_core/domain_fixture.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class Answers : public DomainTest {
  protected:
    void SetUp() override { open(); }
};

// Four threads talk to four modules at once; the peer answers each round in reverse order, so
// every reader sees the other modules' answers arrive before its own.
TEST_F(Answers, FourReadersOfFourModulesEachGetTheirOwnAnswers) {
    constexpr int kRounds = 200;
    std::array<int, 4> wrong{};
    std::thread peer([&] {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<uint8_t> order;
            for (int i = 0; i < 4; ++i) {
                auto w = peer_.recv_words(3);  // routing header, header, payload
                if (w.size() != 3) return;
                order.push_back(static_cast<uint8_t>(quelt_header_get_param(&w[0])));
            }
            for (auto it = order.rbegin(); it != order.rend(); ++it)
                peer_.send_words(routed({*it}, hdr(0x20, 1), {*it * 1000ull + round}));
        }
    });
    std::vector<std::thread> readers;
    for (uint8_t m = 1; m <= 4; ++m)
        readers.emplace_back([&, m] {
            for (int round = 0; round < kRounds; ++round) {
                quelt_msg request[2] = {hdr(0x20, 1), m}, answer[4] = {};
                if (quelt_write(domain_, Addr{m}, request) != E_QUELT_OK ||
                    quelt_read_timeout(domain_, Addr{m}, answer, 4, 5000) != E_QUELT_OK ||
                    answer[1] != m * 1000ull + round)
                    ++wrong[m - 1];
            }
        });
    for (auto& t : readers) t.join();
    peer.join();
    EXPECT_EQ(wrong, (std::array<int, 4>{}));
    EXPECT_EQ(quelt_domain_dropped_answers(domain_), 0u);
}

TEST_F(Answers, ReaderWaitingForOneModuleIsNotWokenByAnother) {
    quelt_status status = -1;
    std::vector<quelt_msg> answer(4);
    std::thread reader([&] { status = quelt_read_timeout(domain_, Addr{1}, answer.data(), 4, 0); });
    for (quelt_msg i = 0; i < 20; ++i) peer_.send_words(routed({2}, hdr(0x20, 1), {i}));
    peer_.send_words(routed({1}, hdr(0x20, 1), {0x11}));
    reader.join();
    EXPECT_EQ(status, E_QUELT_OK);
    EXPECT_EQ(answer[1], 0x11u);
    for (quelt_msg i = 0; i < 4; ++i) {
        ASSERT_EQ(quelt_read_timeout(domain_, Addr{2}, answer.data(), 4, 2000), E_QUELT_OK);
        EXPECT_EQ(answer[1], i);
    }
}

// The reader that leads meets streaming data for a full blocking ring that only it would empty:
// the receive thread takes that message over, and the reader's wait ends with its time-out
// instead of never.
TEST_F(Answers, LeadingReaderLeavesAFullBlockingRingToTheReceiveThread) {
    quelt_fifo* ring = quelt_fifo_create();
    ASSERT_EQ(quelt_fifo_init(ring, 4), E_QUELT_OK);  // room for 15 words
    Addr source{7};
    ASSERT_EQ(quelt_register_upstream_fifo_ex(domain_, source, 0x22, 0x23, ring, true), E_QUELT_OK);
    std::vector<quelt_msg> data(20);
    for (quelt_msg i = 0; i < data.size(); ++i) data[i] = i;
    peer_.send_words(routed({7}, hdr(0x22, 20), data));
    peer_.send_words(routed({1}, hdr(0x20, 1), {0xA1}));
    std::vector<quelt_msg> answer(4);
    EXPECT_EQ(quelt_read_timeout(domain_, Addr{1}, answer.data(), 4, 1000), E_QUELT_TIMEOUT);
    std::vector<quelt_msg> got(20);
    uint32_t n = 20;
    ASSERT_EQ(quelt_fifo_read(ring, got.data(), &n, 2000), E_QUELT_OK);
    EXPECT_EQ(got, data);
    ASSERT_EQ(quelt_read_timeout(domain_, Addr{1}, answer.data(), 4, 2000), E_QUELT_OK);
    EXPECT_EQ(answer[1], 0xA1u);
    ASSERT_EQ(quelt_unregister_upstream_fifo(domain_, source, 0x22), E_QUELT_OK);
    quelt_fifo_destroy(ring);
    quelt_fifo_free(ring);
}

// A reader of the register interface that gives up leaves its answer to be dropped on arrival;
// the next exchange gets its own answer.
class LateAnswer : public ::testing::Test {
  protected:
    void SetUp() override {
        config_ = std::make_unique<Config>(tcp_config(emu_.start_tcp(0, "127.0.0.1")));
        ASSERT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_OK);
        ASSERT_TRUE(emu_.wait_connected(5000));
        ASSERT_EQ(quelt_identify_scan(domain_), E_QUELT_OK);
        ASSERT_EQ(quelt_identify_by_address(domain_, Addr{1, 0}, &regif_), E_QUELT_OK);
    }
    void TearDown() override {
        EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
        emu_.stop();
    }
    // A read of register `reg` that gives up after `timeout_ms` while the answer takes
    // `delay_ms`; true once its answer has come and been dropped.
    bool read_gives_up(uint16_t reg, int delay_ms, uint32_t timeout_ms) {
        emu_.knobs().reply_delay_ms(delay_ms);
        uint64_t got = 0;
        const quelt_status s = quelt_regif_read(regif_, reg, 1, &got, 64, timeout_ms);
        emu_.knobs().reply_delay_ms(0);
        return s == E_QUELT_TIMEOUT && wait_dropped(1);
    }
    bool wait_dropped(uint64_t n) {
        for (int i = 0; i < 200 && quelt_domain_dropped_answers(domain_) < n; ++i)
            std::this_thread::sleep_for(10ms);
        return quelt_domain_dropped_answers(domain_) == n;
    }
    vemu::Emulator emu_;
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
    quelt_module* regif_ = nullptr;
    LogCapture log_;
};

TEST_F(LateAnswer, IsDroppedAndTheNextExchangeIsCorrect) {
    const uint64_t first = 0x1111, second = 0x2222;
    ASSERT_EQ(quelt_regif_write(regif_, 0x100, 1, &first, 64, true, 2000), E_QUELT_OK);
    ASSERT_EQ(quelt_regif_write(regif_, 0x101, 1, &second, 64, true, 2000), E_QUELT_OK);
    ASSERT_TRUE(read_gives_up(0x100, 300, 50));
    uint64_t got = 0;
    ASSERT_EQ(quelt_regif_read(regif_, 0x101, 1, &got, 64, 2000), E_QUELT_OK);
    EXPECT_EQ(got, second);
}

TEST_F(LateAnswer, ThatComesDuringTheNextExchangeIsNotTakenForItsAnswer) {
    const uint64_t first = 0x5555, second = 0x6666;
    ASSERT_EQ(quelt_regif_write(regif_, 0x104, 1, &first, 64, true, 2000), E_QUELT_OK);
    ASSERT_EQ(quelt_regif_write(regif_, 0x105, 1, &second, 64, true, 2000), E_QUELT_OK);
    emu_.knobs().reply_delay_ms(300);
    uint64_t got = 0;
    EXPECT_EQ(quelt_regif_read(regif_, 0x104, 1, &got, 64, 50), E_QUELT_TIMEOUT);
    emu_.knobs().reply_delay_ms(0);
    // At once: the late answer comes while this read waits, ahead of this read's own.
    ASSERT_EQ(quelt_regif_read(regif_, 0x105, 1, &got, 64, 2000), E_QUELT_OK);
    EXPECT_EQ(got, second);
    EXPECT_EQ(quelt_domain_dropped_answers(domain_), 1u);
}

TEST_F(LateAnswer, ThatComesBeforeTheNextRequestIsNeverTakenForItsAnswer) {
    const uint64_t value = 0x3333;
    ASSERT_EQ(quelt_regif_write(regif_, 0x102, 1, &value, 64, true, 2000), E_QUELT_OK);
    ASSERT_TRUE(read_gives_up(0x100, 200, 20));
    uint64_t got = 0;
    // Acknowledged writes and reads keep their own answers after it.
    for (uint16_t i = 0; i < 3; ++i) {
        const uint64_t v = 0x4000 + i;
        ASSERT_EQ(quelt_regif_write(regif_, 0x103, 1, &v, 64, true, 2000), E_QUELT_OK);
        ASSERT_EQ(quelt_regif_read(regif_, 0x103, 1, &got, 64, 2000), E_QUELT_OK);
        EXPECT_EQ(got, v);
    }
    EXPECT_EQ(quelt_domain_dropped_answers(domain_), 1u);
}

}  // namespace
