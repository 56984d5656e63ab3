// What every link must get right, shown on the TCP client link.
#include <chrono>
#include <thread>

#include "quelt_core/domain_fixture.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class TcpLink : public DomainTest {
  protected:
    // Every test starts with an open domain connected to the raw peer; the fixture's TearDown
    // closes it.
    void SetUp() override { open(); }
};

TEST_F(TcpLink, PeerDropMidMessageIsAReadFailure) {
    auto w = routed({1}, hdr(0x20, 4), {1, 2, 3, 4});
    // Keeps 4 of the 6 words (routing header, inner header, 2 of 4 payload words), so the drop
    // lands inside the payload.
    w.resize(4);
    peer_.send_words(w);
    std::this_thread::sleep_for(50ms);
    peer_.drop();
    quelt_msg h[8];
    EXPECT_EQ(quelt_read_timeout(domain_, Addr{1}, h, 8, 3000), E_QUELT_BACKEND_READ_FAILED);
}

TEST_F(TcpLink, PeerCloseWhileIdleIsAReadFailure) {
    peer_.drop();
    quelt_msg h[1];
    EXPECT_EQ(quelt_read_timeout(domain_, Addr{1}, h, 1, 3000), E_QUELT_BACKEND_READ_FAILED);
}

TEST_F(TcpLink, WordSplitAcrossSendsIsReassembled) {
    auto w = routed({1}, hdr(0x20, 2), {0x1122334455667788ull, 0x99});
    const char* bytes = reinterpret_cast<const char*>(w.data());
    // 13 bytes is one full word plus 5 bytes of the next, so a word is split across the two sends.
    peer_.send_bytes(bytes, 13);
    std::this_thread::sleep_for(300ms);  // longer than the link's 250 ms receive time-out
    peer_.send_bytes(bytes + 13, w.size() * 8 - 13);
    quelt_msg h[3];
    ASSERT_EQ(quelt_read_timeout(domain_, Addr{1}, h, 3, 3000), E_QUELT_OK);
    // h[1] is the first payload word, rebuilt from bytes of both sends.
    EXPECT_EQ(h[1], 0x1122334455667788ull);
}

TEST_F(TcpLink, CloseWhileTheThreadWaitsMidMessage) {
    auto w = routed({1}, hdr(0x20, 4), {1, 2, 3, 4});
    // Only the routing header, inner header and first payload word are sent. The receive thread is
    // left waiting for 3 more words when the close comes.
    w.resize(3);
    peer_.send_words(w);
    std::this_thread::sleep_for(50ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 650ms);
}

TEST_F(TcpLink, WriteAfterPeerDropFails) {
    peer_.drop();
    std::this_thread::sleep_for(50ms);
    quelt_msg msg[1] = {hdr(0x02, 0)};
    quelt_status s = E_QUELT_OK;
    // The first send may still be accepted by the kernel; a later one meets the reset.
    for (int i = 0; i < 20 && s == E_QUELT_OK; ++i) {
        // Up to 20 tries, 10 ms apart, until a send meets the reset.
        s = quelt_write(domain_, Addr{1}, msg);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(s, E_QUELT_BACKEND_WRITE_FAILED);
}

}  // namespace
