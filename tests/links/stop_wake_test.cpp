// Reads of the TCP and serial links that end before a word is complete: the wake-up descriptor
// fires (a close) or the link goes quiet. The bytes of the started word must survive to the next
// read, or every later word is shifted, and a read must end by then even when it leads (a
// reader's own turn at the link, where the TCP link sleeps in its receive). The backend's read
// is driven by the test itself; the domain's receive thread runs an idle stand-in, so nothing
// else takes bytes from the link.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/receive_internal.h"
#include "links/stream_link_under_test.h"

using namespace std::chrono_literals;

namespace {

quelt_status idle_read(quelt_domain*, quelt_msg*, uint32_t* count) {
    poll(nullptr, 0, 10);
    *count = 0;
    return E_QUELT_OK;
}

constexpr linktest::LinkNames kIdle{"tcp_idle", "serial_idle"};

const quelt_msg kWords[3] = {0x1111111111111111ull, 0x2222222233333333ull, 0x4444444444444444ull};
const char* const kBytes = reinterpret_cast<const char*>(kWords);

class StopWake : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() { linktest::register_stream_links(kIdle, idle_read, idle_read); }
    void SetUp() override {
        link_ = std::make_unique<linktest::StreamLink>(kIdle, GetParam());
        read_ =
            std::string(GetParam()) == "tcp" ? quelt_backend_tcp_read : quelt_backend_serial_read;
    }

    // Reads until `n` words have come or a few reads brought nothing new.
    std::vector<quelt_msg> read_words(uint32_t n) {
        std::vector<quelt_msg> got;
        for (int attempt = 0; attempt < 20 && got.size() < n; ++attempt) {
            quelt_msg buf[8];
            uint32_t count = static_cast<uint32_t>(n - got.size());
            EXPECT_EQ(read_(link_->domain(), buf, &count), E_QUELT_OK);
            got.insert(got.end(), buf, buf + count);
            if (count == 0) poll(nullptr, 0, 5);
        }
        return got;
    }

    // One read of up to two words on a thread that leads; what it delivered, or nothing when it
    // is still reading after `limit` (then the rest of the started word ends it).
    std::vector<quelt_msg> leading_read(std::chrono::milliseconds limit) {
        auto reading = std::async(std::launch::async, [this] {
            const quelt::receive::ReadingForAnswer leading;
            quelt_msg buf[2] = {};
            uint32_t count = 2;
            EXPECT_EQ(read_(link_->domain(), buf, &count), E_QUELT_OK);
            return std::vector<quelt_msg>(buf, buf + count);
        });
        if (reading.wait_for(limit) == std::future_status::ready) return reading.get();
        ADD_FAILURE() << "the read did not end with 4 bytes of a word pending";
        link_->send(kBytes + 12, 12);
        reading.get();
        return {};
    }

    std::unique_ptr<linktest::StreamLink> link_;
    linktest::ReadFn read_ = nullptr;
};

TEST_P(StopWake, WordStartedWhenTheWakeFiresIsCompletedByTheNextRead) {
    // One word and a half is on the link when the stop request ends the read. The request stays
    // pending, so no read below waits for bytes that are not there.
    link_->send(kBytes, 12);
    link_->fire_wake();
    EXPECT_EQ(read_words(2), std::vector<quelt_msg>({kWords[0]}));
    link_->send(kBytes + 12, 12);
    EXPECT_EQ(read_words(2), std::vector<quelt_msg>({kWords[1], kWords[2]}));
}

// A leading read with half a word pending ends by the link's read time-out (250 ms) when the
// peer goes quiet, and by then at the latest when a close fires the wake-up descriptor; it hands
// back the whole word and keeps the started one.
TEST_P(StopWake, LeadingReadEndsWithAWordStartedAndKeepsIt) {
    for (const bool wake : {false, true}) {
        SCOPED_TRACE(wake ? "wake-up fired" : "link quiet");
        link_->send(kBytes, 12);
        if (wake) link_->fire_wake();
        EXPECT_EQ(leading_read(3s), std::vector<quelt_msg>({kWords[0]}));
        link_->send(kBytes + 12, 12);
        EXPECT_EQ(read_words(2), std::vector<quelt_msg>({kWords[1], kWords[2]}));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, StopWake, ::testing::Values("tcp", "serial"));

}  // namespace
