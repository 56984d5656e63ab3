// SelectMAP client against the emulated port: chunking, format detection, DONE polls, the
// failures a user meets, the general-purpose pins and the progress bar.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "config_rig.h"
#include "modules/config_if/sync_word.h"

namespace {
using cfgtest::received_cmd;
using modtest::Addr;
using testsupport::BitstreamSpec;
using testsupport::make_bitstream;
using testsupport::TempFile;
using Fault = vemu::ConfigPortState::Fault;

constexpr uint8_t kPort = 1, kSilentPort = 2;

class SelectMapTest : public ::testing::Test {
  protected:
    // Builds a four-port tree with the full emulated port at kPort and an identify-only module at
    // kSilentPort, then opens a scanned link to it.
    SelectMapTest() {
        vemu::Tree t(4);
        auto port = std::make_unique<vemu::SelectMapPort>();
        // The state handle is taken before the port is moved into the tree, so the test can still
        // read and inject faults into the port's shared state after the tree owns the port.
        state_ = port->state();
        t.add({kPort}, std::move(port));
        // A port that identifies but never answers a status request.
        t.add({kSilentPort},
              std::make_unique<vemu::FixedIdentify>(vemu::kTypeSelectMap, vemu::kSelectMapId,
                                                    std::vector<uint64_t>{}));
        link_ = modtest::open_scanned(t);
        port_ = link_->module(Addr{kPort});
        // The progress record is shared across tests, so it is cleared here; each test then sees
        // only the calls from its own configuration.
        cfgtest::progress_calls().clear();
    }
    // Runs a configuration of `bytes` and returns its status; *polls in and out.
    quelt_status configure(const std::vector<uint8_t>& bytes, uint32_t* polls,
                           const std::string& suffix = ".bit") {
        TempFile file(bytes, suffix);
        // Clearing the received list leaves only this configuration's messages, which the tests
        // scan for commands 0x20, 0x21 and 0x22.
        link_->emu().clear_received();
        quelt_status s =
            quelt_selectmapif_configure_fpga(port_, file.path(), polls, cfgtest::record_progress);
        // The port answers in order: once this answer is in, it has taken everything before.
        uint64_t gpio = 0;
        // This GPIO read acts as a barrier. Its answer can only arrive after the port has handled
        // every earlier message, so state_ is complete when the caller inspects it.
        EXPECT_EQ(quelt_selectmapif_gpio_get(port_, &gpio), E_QUELT_OK);
        return s;
    }
    // The last control byte written must have the toggle clock off.
    void expect_clock_off() {
        // The emulator's own thread writes this state, so every read or injection takes mu first.
        std::lock_guard<std::mutex> lock(state_->mu);
        ASSERT_FALSE(state_->controls.empty());
        // controls records each control byte in the order it was written, so back() is the final
        // one.
        EXPECT_EQ(state_->controls.back() & QUELT_SELECTMAPIF_CTRL_TOGGLE_CLOCK, 0);
    }
    testsupport::LogCapture log_;
    std::shared_ptr<vemu::ConfigPortState> state_;
    std::unique_ptr<modtest::Link> link_;
    quelt_module* port_ = nullptr;
};

TEST_F(SelectMapTest, FileOneByteOverAChunkGoesAsTwoTaggedMessagesAndConfigures) {
    // A chunk plus one byte forces a second data message that carries a single byte. The header
    // bytes put padding before the sync word, so format detection must search past the start of
    // the file.
    BitstreamSpec wanted;
    wanted.size = QUELT_CONFIG_CHUNK_BYTES + 1;
    wanted.header = {0xFF, 0xFF};  // the file begins FF FF AA 99 55 66
    const auto bytes = make_bitstream(wanted);
    uint32_t polls = 10;
    ASSERT_EQ(configure(bytes, &polls), E_QUELT_OK);
    EXPECT_EQ(polls, 2u);  // DONE showed at the third poll
    EXPECT_EQ(log_.count_containing("unable to detect"), 0u);

    // Data messages are tagged by chunk index. Here tag 0 carries QUELT_CONFIG_CHUNK_BYTES / 8
    // words and tag 1 carries one word.
    const auto data = received_cmd(link_->emu(), 0x22);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(quelt_header_get_tag(&data[0].header), 0);
    EXPECT_EQ(quelt_header_get_length(&data[0].header), QUELT_CONFIG_CHUNK_BYTES / 8);
    EXPECT_EQ(quelt_header_get_tag(&data[1].header), 1);
    ASSERT_EQ(quelt_header_get_length(&data[1].header), 1);
    EXPECT_EQ(data[1].payload[0], bytes.back());  // the last byte, seven zero bytes above it
    {
        std::lock_guard<std::mutex> lock(state_->mu);
        // The port stores whole words, so its data equals the file padded by cfgtest::padded
        // rather than the file itself. No byte was swapped, because the plain sync word was found.
        EXPECT_EQ(state_->data, cfgtest::padded(bytes));
        EXPECT_EQ(state_->swapped_bytes, 0u);
        EXPECT_EQ(state_->refused_data, 0u);
    }
    const auto& calls = cfgtest::progress_calls();
    ASSERT_EQ(calls.size(), 2u);
    // Progress is reported after each chunk as the fraction of file bytes sent. For example, the
    // first call is CHUNK/(CHUNK+1), and the final call is (1.0, true).
    EXPECT_DOUBLE_EQ(calls[0].first, double(QUELT_CONFIG_CHUNK_BYTES) / double(wanted.size));
    EXPECT_FALSE(calls[0].second);
    EXPECT_EQ(calls[1], std::make_pair(1.0, true));
    expect_clock_off();
}

TEST_F(SelectMapTest, SwappedFileTurnsOnBitSwappingBeforeAnyData) {
    BitstreamSpec wanted;
    wanted.swapped = true;
    wanted.size = 20000;
    uint32_t polls = 5;
    // The INFO lines are only logged with the config debug flag set. The flag is cleared again
    // right after so that later tests log normally.
    quelt_set_debug_flags(QUELT_DEBUG_CONFIG_IF);
    const quelt_status s = configure(make_bitstream(wanted), &polls, ".bin");
    quelt_set_debug_flags(0);
    ASSERT_EQ(s, E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("INFO    : quelt_selectmapif_configure_fpga(): detected "
                                    "swapped configuration bitstream!\n"),
              1u);
    EXPECT_EQ(log_.count_containing("enabling bit swapping in selectmap interface..."), 1u);
    bool swap_on = false;
    // Replays the traffic in order, tracking bit 0 of the latest 0x21 control parameter. Every
    // 0x22 data message must find that bit already set.
    for (const auto& r : link_->emu().received()) {
        const uint8_t cmd = quelt_header_get_cmd(&r.header);
        if (cmd == 0x21) swap_on = quelt_header_get_param(&r.header) & 0x01;
        if (cmd == 0x22) {
            EXPECT_TRUE(swap_on) << "data sent before bit swapping was enabled";
        }
    }
    std::lock_guard<std::mutex> lock(state_->mu);
    // Every byte the port took passed through swapping, so no data went out before swapping was
    // on.
    EXPECT_EQ(state_->swapped_bytes, state_->data.size());
}

// Each failure a user can meet: its status and message, the toggle clock off afterwards, and
// nothing sent when the file cannot be used.
TEST_F(SelectMapTest, FailuresReportTheirStatusAndLeaveTheClockOff) {
    // Two chunks, so that dropping tag 0 still leaves a data message that arrives and lets the
    // configuration run to its polls.
    BitstreamSpec two_chunks;
    two_chunks.size = QUELT_CONFIG_CHUNK_BYTES + 100;
    BitstreamSpec no_sync;
    no_sync.sync = false;
    // fault and drop_tag are injected into the port state, with -1 meaning no tag is dropped.
    // messages must each appear exactly once in the log. polls_made is the count of status
    // requests seen after the toggle clock went on.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Fault fault;
        int drop_tag;
        uint32_t polls;
        quelt_status want;
        std::vector<std::string> messages;
        unsigned polls_made;
    };
    // No sync word only warns and sends the file as plain, then exhausts its 2 polls. A lost chunk
    // ends on INIT_B after 5 polls. INIT_B stuck low fails in the flush, before the toggle clock
    // is ever set, so it polls 0 times.
    const Case cases[] = {
        {"no sync word",
         make_bitstream(no_sync),
         Fault::none,
         -1,
         2,
         E_QUELT_SELECTMAPIF_NO_DONE,
         {"WARNING : quelt_selectmapif_configure_fpga(): unable to detect bitstream format - "
          "assuming non swapped configuration bitstream!\n",
          "ERROR   : quelt_selectmapif_configure_fpga(): FPGA configuration failed: DONE pin did "
          "not go high!\n"},
         2},
        {"lost chunk",
         make_bitstream(two_chunks),
         Fault::none,
         0,
         5,
         E_QUELT_SELECTMAPIF_INIT_B,
         {"FPGA configuration failed: DONE pin did not go high!",
          "ERROR   : quelt_selectmapif_configure_fpga(): FPGA configuration failed: INIT_B Pin is "
          "low, indicating CRC error!\n"},
         5},
        {"INIT_B stuck low",
         make_bitstream({}),
         Fault::init_b_stuck_low,
         -1,
         5,
         E_QUELT_SELECTMAPIF_RESET,
         {"ERROR   : quelt_selectmapif_flush_configuration(): FPGA control flush failed (INIT_B "
          "is still low)\n"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(state_->mu);
            // Both knobs are rewritten on every case, so a fault from one case never carries into
            // the next.
            state_->fault = c.fault;
            state_->drop_tag = c.drop_tag;
        }
        log_.clear();
        uint32_t polls = c.polls;
        EXPECT_EQ(configure(c.bytes, &polls), c.want);
        // On each of these failures the poll count is returned unchanged.
        EXPECT_EQ(polls, c.polls);
        for (const auto& m : c.messages) EXPECT_EQ(log_.count_containing(m), 1u) << m;
        expect_clock_off();
        // Status requests after the toggle clock went on are the DONE polls.
        size_t after_toggle = 0;
        bool toggled = false;
        for (const auto& r : link_->emu().received()) {
            const uint8_t cmd = quelt_header_get_cmd(&r.header);
            // Bit 1 (0x02) of the latest 0x21 control parameter marks the toggle clock, so 0x20
            // requests are counted only once it has been set.
            if (cmd == 0x21) toggled = quelt_header_get_param(&r.header) & 0x02;
            if (cmd == 0x20 && toggled) ++after_toggle;
        }
        EXPECT_EQ(after_toggle, c.polls_made);
    }
}

TEST_F(SelectMapTest, UnusableFilesFailBeforeAnyTraffic) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string path;
        quelt_status want;
        std::string message;
    };
    // A missing path fails at open. A directory opens but yields no size. Both fail before any
    // message is sent.
    const Case cases[] = {
        {dir + "/no_such_bitstream.bit", E_QUELT_SELECTMAPIF_NO_SUCH_FILE,
         "ERROR   : quelt_selectmapif_configure_fpga(): Unable to open file " + dir +
             "/no_such_bitstream.bit\n"},
        {dir, E_QUELT_SELECTMAPIF_FILE,
         "ERROR   : quelt_selectmapif_configure_fpga(): failed to get filesize of file '" + dir +
             "'\n"},
    };
    for (const Case& c : cases) {
        link_->emu().clear_received();
        log_.clear();
        uint32_t polls = 3;
        EXPECT_EQ(quelt_selectmapif_configure_fpga(port_, c.path.c_str(), &polls, nullptr), c.want);
        EXPECT_EQ(log_.count_containing(c.message), 1u) << c.message;
        EXPECT_TRUE(link_->emu().received().empty());
    }
    uint32_t polls = 1;
    // A null module is refused with E_QUELT_MODULE_INVALID before the path is looked at.
    EXPECT_EQ(quelt_selectmapif_configure_fpga(nullptr, dir.c_str(), &polls, nullptr),
              E_QUELT_MODULE_INVALID);
}

TEST_F(SelectMapTest, StatusReadOfASilentPortIsBounded) {
    quelt_module* silent = link_->module(Addr{kSilentPort});
    ASSERT_NE(silent, nullptr);
    // 0xEE is a sentinel. It is unchanged after the timeout, showing that a failed read leaves the
    // output untouched.
    uint8_t status = 0xEE;
    EXPECT_EQ(quelt_selectmapif_get_status(silent, &status), E_QUELT_SELECTMAPIF_TIMEOUT);
    EXPECT_EQ(status, 0xEE);
    EXPECT_EQ(log_.count_containing("ERROR   : quelt_selectmapif_get_status(): selectmapif status "
                                    "readout failed with code 1107\n"),
              1u);
}

TEST_F(SelectMapTest, GpioWordGoesOutLowHalfFirstAndReadsBack) {
    // The first word lands in the low 32 bits and the second in the high 32 bits, so the readback
    // is 0x0123456789ABCDEF.
    ASSERT_EQ(quelt_selectmapif_gpio_set(port_, 0x89ABCDEFu, 0x01234567u), E_QUELT_OK);
    uint64_t value = 0;
    ASSERT_EQ(quelt_selectmapif_gpio_get(port_, &value), E_QUELT_OK);
    EXPECT_EQ(value, 0x0123456789ABCDEFull);
    {
        std::lock_guard<std::mutex> lock(state_->mu);
        // Reads return the port's input word. Overwriting it directly in the state shows that get
        // reports whatever the port holds.
        state_->gpio_in = 0x5A;
    }
    ASSERT_EQ(quelt_selectmapif_gpio_get(port_, &value), E_QUELT_OK);
    EXPECT_EQ(value, 0x5Au);
}

TEST_F(SelectMapTest, ReleaseResetDrivesProgramHigh) {
    ASSERT_EQ(quelt_selectmapif_release_reset(port_), E_QUELT_OK);
    std::lock_guard<std::mutex> lock(state_->mu);
    // Release writes exactly one control byte, 0x04, and makes two status requests.
    EXPECT_EQ(state_->controls, std::vector<uint8_t>{0x04});
    EXPECT_EQ(state_->status_requests, 2u);
}

TEST(SyncWordFinder, FindsTheFirstWordWhereverItStarts) {
    using Found = quelt::SyncWordFinder::Found;
    struct Case {
        std::vector<uint8_t> bytes;
        Found want;
    };
    // Plain order is AA 99 55 66 and swapped order is 55 99 AA 66. In the third case, 67 breaks
    // the plain word and the trailing 55 99 AA is only a partial swapped match.
    const Case cases[] = {
        {{0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66}, Found::plain},
        {{0x55, 0x99, 0xAA, 0x66}, Found::swapped},
        {{0xAA, 0x99, 0x55, 0x67, 0x55, 0x99, 0xAA}, Found::not_yet},
        // A byte that breaks a partial match may begin the word itself.
        {{0xAA, 0xAA, 0x99, 0x55, 0x66}, Found::plain},
        {{0xAA, 0x99, 0x55, 0x99, 0xAA, 0x66}, Found::swapped},
    };
    for (const Case& c : cases) {
        // Each case is fed both at once and byte by byte, so a match split across feed calls must
        // give the same result.
        quelt::SyncWordFinder whole, bytewise;
        whole.feed(c.bytes.data(), c.bytes.size());
        for (uint8_t b : c.bytes) bytewise.feed(&b, 1);
        EXPECT_EQ(whole.found(), c.want);
        EXPECT_EQ(bytewise.found(), c.want);
    }
}

TEST(ProgressBar, DrawsSixtyTwoCellsAndEndsTheLineWhenDone) {
    struct Case {
        double fraction;
        bool done;
        std::string want;
    };
    const Case cases[] = {
        {0.5, false, " 50.0 [" + std::string(31, '=') + ">" + std::string(31, ' ') + "]\r"},
        {0.0, false, "  0.0 [>" + std::string(62, ' ') + "]\r"},
        {1.0, true, "100.0 [" + std::string(62, '=') + ">]\r\n"},
        {1.5, false, "100.0 [" + std::string(62, '=') + ">]\r"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        quelt_progress_bar(c.fraction, c.done);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want);
    }
}

}  // namespace
