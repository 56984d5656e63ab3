// A reader that leads (reads the link itself for its answer) keeps its deadline when the peer
// sent part of a message and went quiet: a few bytes of a header, or a header and part of the
// payload. It returns the time-out status by its deadline, and the message, completed later,
// reaches the next reader whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/receive_internal.h"
#include "links/stream_link_under_test.h"

using namespace std::chrono_literals;
using testsupport::Addr;
using testsupport::hdr;
using testsupport::routed;

namespace {

// Set when a reader that leads reads the link.
std::atomic<bool> g_reader_read{false};

template <linktest::ReadFn Read>
quelt_status watched_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count) {
    if (quelt::receive::reading_for_answer()) g_reader_read = true;
    return Read(d, buffer, count);
}

constexpr linktest::LinkNames kWatched{"tcp_watched", "serial_watched"};
constexpr uint32_t kDeadlineMs = 2000;

struct Case {
    const char* link;
    size_t sent_bytes;  // of the message below, before the peer goes quiet
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.link << ", " << c.sent_bytes << " bytes";
}

class LeadDeadline : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        linktest::register_stream_links(kWatched, watched_read<quelt_backend_tcp_read>,
                                        watched_read<quelt_backend_serial_read>);
    }
    void SetUp() override {
        link_ = std::make_unique<linktest::StreamLink>(kWatched, GetParam().link);
    }

    struct Outcome {
        quelt_status status;
        std::chrono::milliseconds took;
    };

    // A reader's exchange whose answer the receive thread hands over, then at once a read of
    // its own: the lead is free at that moment, so the reader usually takes it. True once a
    // read that leads is under way; otherwise the second read got an answer of its own.
    bool start_leading_read(std::future<Outcome>* second) {
        first_done_ = false;
        *second = std::async(std::launch::async, [this] {
            quelt_msg answer[4];
            quelt_read_timeout(link_->domain(), Addr{1}, answer, 4, kDeadlineMs);
            g_reader_read = false;
            first_done_ = true;
            const auto start = std::chrono::steady_clock::now();
            const quelt_status s =
                quelt_read_timeout(link_->domain(), Addr{1}, answer, 4, kDeadlineMs);
            return Outcome{s, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)};
        });
        std::this_thread::sleep_for(100ms);  // the first read waits by now, mostly
        send(routed({1}, hdr(0x20, 1), {0xA1}));
        for (int i = 0; i < 100 && !first_done_; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(first_done_.load());
        for (int i = 0; i < 50 && !g_reader_read; ++i) std::this_thread::sleep_for(10ms);
        if (g_reader_read) return true;
        send(routed({1}, hdr(0x20, 1), {0xA2}));
        second->get();
        return false;
    }

    void send(const std::vector<quelt_msg>& words) {
        link_->send(words.data(), words.size() * sizeof(quelt_msg));
    }

    std::unique_ptr<linktest::StreamLink> link_;
    std::atomic<bool> first_done_{false};
};

TEST_P(LeadDeadline, ReaderReturnsByItsDeadlineAndTheMessageSurvives) {
    const std::vector<quelt_msg> message =
        routed({1}, hdr(0x20, 2), {0xB1B2B3B4B5B6B7B8ull, 0xC1C2C3C4C5C6C7C8ull});
    const auto* bytes = reinterpret_cast<const char*>(message.data());
    const size_t sent = GetParam().sent_bytes, total = message.size() * sizeof(quelt_msg);
    std::future<Outcome> second;
    bool leads = false;
    for (int round = 0; round < 20 && !leads; ++round) leads = start_leading_read(&second);
    ASSERT_TRUE(leads) << "no read ever led";
    link_->send(bytes, sent);
    if (second.wait_for(std::chrono::milliseconds(kDeadlineMs) + 3s) != std::future_status::ready) {
        ADD_FAILURE() << "the read never returned";
        link_->send(bytes + sent, total - sent);
        second.get();
        return;
    }
    const Outcome out = second.get();
    EXPECT_EQ(out.status, E_QUELT_TIMEOUT);
    // A read that leads notices its deadline within the link's read time-out (250 ms).
    EXPECT_LT(out.took, std::chrono::milliseconds(kDeadlineMs) + 1500ms);
    link_->send(bytes + sent, total - sent);
    quelt_msg answer[4] = {};
    ASSERT_EQ(quelt_read_timeout(link_->domain(), Addr{1}, answer, 4, kDeadlineMs), E_QUELT_OK);
    EXPECT_EQ(std::vector<quelt_msg>(answer, answer + 3),
              std::vector<quelt_msg>(message.begin() + 1, message.end()));
}

INSTANTIATE_TEST_SUITE_P(Links, LeadDeadline,
                         ::testing::Values(Case{"tcp", 4}, Case{"tcp", 28}, Case{"serial", 4},
                                           Case{"serial", 28}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.link) + (info.param.sent_bytes < 8
                                                                        ? "_HalfAHeaderWord"
                                                                        : "_HalfAPayloadWord");
                         });

}  // namespace
