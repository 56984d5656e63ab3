/*
 * Checks how the library delivers log output, as (level, text) calls recorded by the capture
 * helpers. Error, warning, info, debug and critical messages each arrive as a prefix call followed
 * by text calls. The debug mask decides which debug lines pass, while critical errors pass
 * whatever the mask holds. The transport shim forwards already formatted messages as single calls,
 * and a null handler drops everything. The remaining tests cover the allocating formatter, source
 * base names, the address and connector-position text helpers, and concurrent use of the shim
 * while handlers change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture_handler.h"
#include "core/log_internal.h"
#include "core/log_macros.h"
#include "vextrel/constants.h"

namespace {

using Calls = std::vector<std::pair<int, std::string>>;

// Sets the debug mask to zero before and after each test, so a mask set by one test cannot let
// debug lines into the next.
class Logging : public ::testing::Test {
  protected:
    void SetUp() override { vextrel_set_debug_mask(0); }
    void TearDown() override { vextrel_set_debug_mask(0); }
    // Lives for the whole test; the tests compare what it records through capture::calls() and
    // capture::text().
    capture::Scope scope_;
};

// A single macro call yields two handler calls at the same level: the fixed-width prefix, then the
// formatted text. The levels seen here are 2 for error, 1 for warning and 0 for info.
TEST_F(Logging, MessagesArriveAsPrefixThenText) {
    VEXTREL_ERROR("failed: %s\n", "E_VEXTREL_TIMEOUT");
    VEXTREL_WARNING("careful %d\n", 7);
    VEXTREL_INFO("done\n");
    EXPECT_EQ(capture::calls(), (Calls{{2, "ERROR   : "},
                                       {2, "failed: E_VEXTREL_TIMEOUT\n"},
                                       {1, "WARNING : "},
                                       {1, "careful 7\n"},
                                       {0, "INFO    : "},
                                       {0, "done\n"}}));
}

// Only the plugin bit is set, so the system line yields nothing. The plugin line arrives as three
// level-3 calls: prefix, origin, then text.
TEST_F(Logging, DebugLinesFollowTheirGroupBitAndCarryTheirOrigin) {
    vextrel_set_debug_mask(VEXTREL_DEBUG_PLUGIN);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "open %d\n", 1);
    // __LINE__ + 1 is the line of the macro call below; any line inserted between the two makes
    // the expected origin wrong.
    int line = __LINE__ + 1;
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "plugin %s\n", "x");
    char where[128];
    std::snprintf(where, sizeof where, "logging_test.cpp:%4d: TestBody(): ", line);
    EXPECT_EQ(capture::calls(), (Calls{{3, "DEBUG   : "}, {3, where}, {3, "plugin x\n"}}));
}

// The mask is zero here, yet the message still arrives at level 2, and its origin uses an unpadded
// line number.
TEST_F(Logging, CriticalErrorsIgnoreTheMaskAndDoNotPadTheLine) {
    int line = __LINE__ + 1;
    VEXTREL_CRITICAL("Out of memory\n");
    char where[128];
    std::snprintf(where, sizeof where, "logging_test.cpp:%d: TestBody(): ", line);
    EXPECT_EQ(capture::calls(),
              (Calls{{2, "CRITICAL ERROR: "}, {2, where}, {2, "Out of memory\n"}}));
}

// Once the handler is null, its getter returns null, and neither the library's macros nor the shim
// record anything, even with every mask bit set.
TEST_F(Logging, NullHandlerSilencesBothLibraries) {
    vextrel_set_message_handler(nullptr);
    EXPECT_EQ(vextrel_get_message_handler(), nullptr);
    vextrel_set_debug_mask(0xFFFFFFFF);
    VEXTREL_ERROR("lost\n");
    VEXTREL_DEBUG(VEXTREL_DEBUG_LOCK, "lost\n");
    vextrel_transport_message_shim(2, "ERROR   : %s(): lost\n", "quelt_write");
    EXPECT_TRUE(capture::calls().empty());
}

// The shim does the formatting itself and forwards the whole result as one call, adding no prefix.
// Level 9 and level -1 both arrive as level 0.
TEST_F(Logging, ShimPassesTransportMessagesWholeAndMapsUnknownLevels) {
    const std::string long_text(127, 'q');  // with the newline exactly 128 characters
    vextrel_transport_message_shim(2, "ERROR   : %s(): invalid header detected!\n",
                                   "quelt_message_parse");
    vextrel_transport_message_shim(9, "%s\n", long_text.c_str());
    vextrel_transport_message_shim(-1, "x");
    EXPECT_EQ(capture::calls(),
              (Calls{{2, "ERROR   : quelt_message_parse(): invalid header detected!\n"},
                     {0, long_text + "\n"},
                     {0, "x"}}));
}

// Routing returns 0 and makes the shim the transport library's current handler, so a message sent
// through it reaches the captured system handler.
TEST_F(Logging, TransportMessagesReachTheSystemHandlerOnceRouted) {
    ASSERT_EQ(vextrel_route_transport_messages(), 0);
    quelt_message_handler transport = quelt::current_handler();
    ASSERT_EQ(transport, vextrel_transport_message_shim);
    transport(2, "ERROR   : %s(): failed\n", "quelt_open");
    // Clears the transport handler so that the routing does not outlive this test.
    quelt_set_message_handler(nullptr);
    EXPECT_EQ(capture::calls(), (Calls{{2, "ERROR   : quelt_open(): failed\n"}}));
}

// vextrel_format allocates the formatted text into *text and returns its length; the caller frees
// it with std::free. The lengths tried lie on and next to multiples of 128, and the empty case
// must still yield a terminated string.
TEST(Format, TextsAroundTheBufferStepArriveWholeAndTerminated) {
    for (size_t length : {0u, 1u, 127u, 128u, 129u, 255u, 256u, 1000u}) {
        std::string expected(length, 'a');
        char* text = nullptr;
        EXPECT_EQ(vextrel_format(&text, "%s", expected.c_str()), static_cast<int>(length));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), expected);
        std::free(text);
    }
}

// Takes the part after the last '/' or '\\'; a path that ends in a separator gives an empty name.
TEST(Format, SourceBaseNameTakesThePartAfterEitherSeparator) {
    EXPECT_STREQ(vextrel_source_base_name("libvextrel/src/idprom.cpp"), "idprom.cpp");
    EXPECT_STREQ(vextrel_source_base_name("C:\\src\\lock.c"), "lock.c");
    EXPECT_STREQ(vextrel_source_base_name("plain.c"), "plain.c");
    EXPECT_STREQ(vextrel_source_base_name("dir/"), "");
}

// Every call rewrites the one heap string held in scratch and returns it. The text is the length
// byte in decimal, then each following byte as two hex digits, with a colon before the first and
// dots between the rest; length 0 gives just "0".
TEST(MessageTexts, AddressTextsReplaceTheScratchText) {
    char* scratch = nullptr;
    const quelt_addr_t two[] = {2, 0x00, 0x09};
    const quelt_addr_t root[] = {0};
    const quelt_addr_t three[] = {3, 0xab, 0x00, 0xff};
    EXPECT_STREQ(vextrel_addr_text(&scratch, two), "2:00.09");
    EXPECT_STREQ(vextrel_addr_text(&scratch, root), "0");
    EXPECT_STREQ(vextrel_addr_text(&scratch, three), "3:ab.00.ff");
    // The returned text and the scratch string are the same, so a single free at the end releases
    // everything.
    EXPECT_EQ(scratch, std::string("3:ab.00.ff"));
    // A corrupt length byte never reads beyond the address record.
    quelt_addr_t corrupt[QUELT_ADDR_SIZE] = {0xFF};
    EXPECT_EQ(std::string(vextrel_addr_text(&scratch, corrupt)).substr(0, 6), "127:00");
    std::free(scratch);
}

// The third argument is shown as MB plus one, and the last as the trailing number. The connector
// name depends on the motherboard type.
TEST_F(Logging, PositionTextsNameTheConnectorByMotherboardGeneration) {
    char* scratch = nullptr;
    EXPECT_STREQ(vextrel_con_position_text(&scratch, VEXTREL_MB_SLT4, 0, 0, 3),
                 "MB1 TA1          3");
    EXPECT_STREQ(vextrel_con_position_text(&scratch, VEXTREL_MB_SLT4_R3, 7, 0, 0),
                 "MB8 FA1          0");
    EXPECT_STREQ(vextrel_con_position_text(&scratch, VEXTREL_MB_SLT2_R3, 1, 0, 2),
                 "MB2 FA1.TA1      2");
    EXPECT_STREQ(vextrel_con_position_text_r1(&scratch, 8, 0x13, 1), "??? BB2        1");
    EXPECT_TRUE(capture::calls().empty());
    EXPECT_STREQ(vextrel_con_position_text(&scratch, VEXTREL_MB_SLT4, -1, 0x2B, 0),
                 "??? ????         0");
    EXPECT_EQ(capture::text(), "ERROR   : ConNameList: No entry found: 0x0000002b\n");
    std::free(scratch);
}

// The transport's receive threads speak through the shim while the application swaps
// handlers; every message that arrives must arrive whole.
TEST(LoggingThreads, ConcurrentMessagesAndHandlerSwaps) {
    // This test has no fixture, so it clears the record and restores the handler and mask itself.
    capture::calls().clear();
    std::atomic<bool> stop{false};
    std::vector<std::thread> speakers;
    // Four speakers send 300 messages each at level 0.
    for (int t = 0; t < 4; ++t) {
        speakers.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                vextrel_transport_message_shim(0, "thread %d message %d\n", t, i);
            }
        });
    }
    // Until every speaker finishes, this thread toggles the handler between the capture handler
    // and null and changes the mask on each pass.
    std::thread swapper([&stop] {
        for (int i = 0; !stop.load(); ++i) {
            vextrel_set_message_handler(i % 2 ? capture::handler : nullptr);
            vextrel_set_debug_mask(static_cast<uint32_t>(i));
        }
    });
    for (auto& s : speakers) s.join();
    stop = true;
    swapper.join();
    // Puts back the default handler, because nothing else undoes the swapper's last choice.
    vextrel_set_message_handler(vextrel_default_message_handler);
    vextrel_set_debug_mask(0);
    // Holds the capture lock while reading. The number of messages cannot be checked, since those
    // sent during null phases are dropped; each message that did arrive must start with "thread "
    // and end in a newline, never cut or mixed.
    std::lock_guard<std::mutex> guard(capture::lock());
    for (const auto& c : capture::calls()) {
        EXPECT_EQ(c.second.rfind("thread ", 0), 0u);
        EXPECT_EQ(c.second.back(), '\n');
    }
}

}  // namespace
