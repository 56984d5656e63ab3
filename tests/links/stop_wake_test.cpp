// A read of the TCP and serial links that the domain's wake-up descriptor ends in the middle of
// a word: the bytes of that word must survive to the next read, or every later word is shifted.
// The backend's read is driven by the test itself; the domain's receive thread runs an idle
// stand-in, so nothing else takes bytes from the link.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/stream_backends.h"
#include "quelt/quelt.h"
#include "quelt_core/domain_fixture.h"
#include "support/raw_peer.h"

using testsupport::Config;

namespace {

quelt_status idle_read(quelt_domain*, quelt_msg*, uint32_t* count) {
    poll(nullptr, 0, 10);
    *count = 0;
    return E_QUELT_OK;
}

// The link's own open, write and close with the idle read, registered under `name`.
void register_idle_reader(const char* name, quelt_status (*open)(quelt_domain*),
                          quelt_status (*write)(quelt_domain*, const quelt_msg*, uint32_t),
                          quelt_status (*close)(quelt_domain*)) {
    quelt_backend b{};
    b.name = const_cast<char*>(name);
    b.open = open;
    b.read = idle_read;
    b.write = write;
    b.close = close;
    b.timestamp = quelt_backend_generic_timestamp;
    b.usleep = quelt_backend_generic_usleep;
    ASSERT_EQ(quelt_backend_register_global(&b), E_QUELT_OK);
}

using ReadFn = quelt_status (*)(quelt_domain*, quelt_msg*, uint32_t*);

// One link: its configuration, its read, and a way to put bytes on the far end.
struct LinkUnderTest {
    std::string config;
    ReadFn read;
    std::function<void(const char*, size_t)> send;
};

class StopWake : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        register_idle_reader("tcp_idle", quelt_backend_tcp_open, quelt_backend_tcp_write,
                             quelt_backend_tcp_close);
        register_idle_reader("serial_idle", quelt_backend_serial_open, quelt_backend_serial_write,
                             quelt_backend_serial_close);
    }
    void SetUp() override {
        link_ = std::string(GetParam()) == "tcp" ? tcp() : serial();
        config_ = std::make_unique<Config>(link_.config);
        ASSERT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_OK);
        if (std::string(GetParam()) == "tcp") {
            ASSERT_TRUE(peer_.accept_host());
        }
    }
    void TearDown() override {
        EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    LinkUnderTest tcp() {
        return {"backend = \"tcp_idle\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = " +
                    std::to_string(peer_.port()) + "; }; };\n",
                quelt_backend_tcp_read,
                [this](const char* b, size_t n) { peer_.send_bytes(b, n); }};
    }
    LinkUnderTest serial() {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        EXPECT_EQ(openpty(&master_, &slave_, name, &raw, nullptr), 0);
        return {"backend = \"serial_idle\";\nbackends = { serial = { device = \"" +
                    std::string(name) + "\"; use_rtscts = \"no\"; }; };\n",
                quelt_backend_serial_read, [this](const char* b, size_t n) {
                    ASSERT_EQ(::write(master_, b, n), static_cast<ssize_t>(n));
                }};
    }

    void fire_wake() {
        uint64_t v = 1;
        ASSERT_EQ(::write(quelt_domain_wake_fd(domain_), &v, sizeof(v)),
                  static_cast<ssize_t>(sizeof(v)));
    }

    // Reads until `n` words have come or a few reads brought nothing new.
    std::vector<quelt_msg> read_words(uint32_t n) {
        std::vector<quelt_msg> got;
        for (int attempt = 0; attempt < 20 && got.size() < n; ++attempt) {
            quelt_msg buf[8];
            uint32_t count = static_cast<uint32_t>(n - got.size());
            EXPECT_EQ(link_.read(domain_, buf, &count), E_QUELT_OK);
            got.insert(got.end(), buf, buf + count);
            if (count == 0) poll(nullptr, 0, 5);
        }
        return got;
    }

    testsupport::RawPeer peer_;
    int master_ = -1, slave_ = -1;
    LinkUnderTest link_;
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
};

TEST_P(StopWake, WordStartedWhenTheWakeFiresIsCompletedByTheNextRead) {
    const quelt_msg words[3] = {0x1111111111111111ull, 0x2222222233333333ull,
                                0x4444444444444444ull};
    const auto* bytes = reinterpret_cast<const char*>(words);
    // One word and a half is on the link when the stop request ends the read. The request stays
    // pending, so no read below waits for bytes that are not there.
    link_.send(bytes, 12);
    fire_wake();
    EXPECT_EQ(read_words(2), std::vector<quelt_msg>({words[0]}));
    link_.send(bytes + 12, 12);
    EXPECT_EQ(read_words(2), std::vector<quelt_msg>({words[1], words[2]}));
}

INSTANTIATE_TEST_SUITE_P(Links, StopWake, ::testing::Values("tcp", "serial"));

}  // namespace
