// Domain open and close: backend choice, settings, failures that leave nothing behind.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "quelt_core/domain_fixture.h"

using namespace testsupport;

namespace {

// Closes the domain straight away on success, so each case leaves nothing open. On failure the
// handle is left as the open set it.
quelt_status open_with(const std::string& text, quelt_domain** d) {
    Config c(text);
    EXPECT_TRUE(c.ok());
    quelt_status s = quelt_open_by_config_handle(d, c.get());
    if (s == E_QUELT_OK) quelt_close(d);
    return s;
}

TEST(DomainOpen, RefusedAndMisnamedBackends) {
    LogCapture log;
    RawPeer refused;
    // The peer's port stays known but nobody accepts on it, so the TCP open is refused.
    refused.stop_listening();
    struct Case {
        std::string config;
        quelt_status expected;
        const char* says;
    } cases[] = {
        {"backend = \"Serial\";", E_QUELT_BACKEND_NOT_DEFINED,
         "requested backend 'Serial' not found!"},
        {tcp_config(refused.port()), E_QUELT_BACKEND_OPEN_FAILED,
         "finished with E_QUELT_BACKEND_OPEN_FAILED"},
        {"backend = \"tcp\"; backends = { tcp = { ipaddr = \"no.such.host.invalid\"; }; };",
         E_QUELT_BACKEND_OPEN_FAILED, "doesn't look like <IP|name>:<port>"},
        // No "backend" setting: the first registered link, the serial line.
        {"backends = { serial = { device = \"/nonexistent/tty\"; }; };",
         E_QUELT_BACKEND_OPEN_FAILED, "FAILED to open COMM port /nonexistent/tty"},
        {"backend = \"tcp\"; trace = \"/nonexistent-dir/trace.txt\";", E_QUELT_WRONG_PARAMETER,
         "Failed to open file /nonexistent-dir/trace.txt"},
    };
    for (const auto& c : cases) {
        log.clear();
        // The handle starts as a non-null value so the check below proves that a failed open
        // writes null into it.
        quelt_domain* d = reinterpret_cast<quelt_domain*>(1);
        EXPECT_EQ(open_with(c.config, &d), c.expected) << c.config;
        EXPECT_EQ(d, nullptr);
        // Each failure must log its message exactly once; the log is cleared before every case.
        EXPECT_EQ(log.count_containing(c.says), 1u) << c.config;
    }
}

TEST(DomainOpen, CloseOfNullIsOk) {
    quelt_domain* d = nullptr;
    EXPECT_EQ(quelt_close(&d), E_QUELT_OK);
}

// debug = 1 logs the write commit but not backend INFO. debug = 3 adds it. An open with no "debug"
// setting leaves the global word at 3.
TEST_F(DomainTest, DebugWordFollowsTheLastOpenThatSetsIt) {
    open("debug = 1;");
    EXPECT_EQ(quelt_get_debug_flags(), 1u);
    quelt_msg msg[1] = {hdr(0x02, 0)};
    ASSERT_EQ(quelt_write(domain_, Addr{1}, msg), E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("quelt_write_commit(): ... write data committed"), 1u);
    EXPECT_EQ(log_.count_containing("added backend"), 0u);  // backend INFO is bit 0x2
    ASSERT_EQ(quelt_close(&domain_), E_QUELT_OK);
    // The previous connection is dropped before the next open, so the peer can accept the new one.
    peer_.drop();
    log_.clear();
    open("debug = 3;");
    EXPECT_EQ(log_.count_containing("added backend \"tcp\""), 1u);
    ASSERT_EQ(quelt_close(&domain_), E_QUELT_OK);
    peer_.drop();
    open();  // no "debug": the word keeps its value
    EXPECT_EQ(quelt_get_debug_flags(), 3u);
}

// After 50 ms idle, the close must finish within 200 ms.
TEST_F(DomainTest, IdleDomainCloseIsPrompt) {
    open();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
    // The receive thread waits in poll() with a wake-up descriptor, not a 250 ms sleep loop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// The timestamp is HH:MM:SS.mmm, exactly 12 characters, which fits in the 16-byte buffer. A 2500
// µs pause must last at least 2 ms.
TEST_F(DomainTest, TimestampAndPause) {
    open();
    char text[16] = {};
    EXPECT_EQ(quelt_backend_timestamp(domain_, text), E_QUELT_OK);
    int h, m, s, ms;
    EXPECT_EQ(sscanf(text, "%2d:%2d:%2d.%3d", &h, &m, &s, &ms), 4) << text;
    EXPECT_EQ(strlen(text), 12u);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quelt_backend_usleep(domain_, 2500), E_QUELT_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
}

// The same record is registered until the call fails, with 200 as a loop guard. Exactly
// QUELT_MAX_BACKENDS - 6 succeed, and the next call reports E_QUELT_OUT_OF_MEM.
TEST_F(DomainTest, RegistryHoldsAtMost128Records) {
    open();
    quelt_backend b{};
    b.name = const_cast<char*>("extra");
    int added = 0;
    while (added < 200 && quelt_backend_register(domain_, &b) == E_QUELT_OK) ++added;
    EXPECT_EQ(added, QUELT_MAX_BACKENDS - 6);  // behind the five built-in links and the hub
    EXPECT_EQ(quelt_backend_register(domain_, &b), E_QUELT_OUT_OF_MEM);
}

}  // namespace
