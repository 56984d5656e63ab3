// Intel configuration interface client and the dispatchers against emulated ports: file types
// and interface numbers, DCLK ratios, padding, the CONF_DONE time limit, failures, version and
// the module table.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "config_rig.h"
#include "modules/config_if/fpga_conf_if_internal.h"

namespace {
using cfgtest::received_cmd;
using modtest::Addr;
using testsupport::BitstreamSpec;
using testsupport::make_bitstream;
using testsupport::TempFile;
using Fault = vemu::ConfigPortState::Fault;

// Intel ports of port width 32, 16 and 8 (the last of version 1), a SelectMAP port, and an
// Intel port reporting a width no FPGA has.
constexpr uint8_t kX32 = 1, kX16 = 2, kX8 = 3, kSelectMap = 4, kBadWidth = 5;

// The fixture keeps each port's shared state, so tests can inject faults and read what a port
// received after the port itself has moved into the tree.
class FpgaConfIfTest : public ::testing::Test {
  protected:
    FpgaConfIfTest() {
        vemu::Tree t(8);
        add(t, kX32, {32, 2});
        add(t, kX16, {16, 2});
        add(t, kX8, {8, 1});
        add(t, kBadWidth, {12, 2});
        auto smap = std::make_unique<vemu::SelectMapPort>();
        // The state is taken before the move, because `smap` is empty afterwards.
        states_[kSelectMap] = smap->state();
        t.add({kSelectMap}, std::move(smap));
        // The link is opened only after every port has been added to the tree.
        link_ = modtest::open_scanned(t);
    }
    void add(vemu::Tree& t, uint8_t port, const vemu::FpgaConfIf::Options& o) {
        auto m = std::make_unique<vemu::FpgaConfIf>(o);
        states_[port] = m->state();
        t.add({port}, std::move(m));
    }
    quelt_module* module(uint8_t port) { return link_->module(Addr{port}); }
    vemu::ConfigPortState& state(uint8_t port) { return *states_[port]; }
    // Runs the dispatcher on a file of `bytes` named with `suffix`, then waits until the port
    // has taken everything sent (a status answer comes after all earlier messages).
    quelt_status configure(uint8_t port, const std::vector<uint8_t>& bytes, uint32_t wait,
                           uint32_t interface_number, uint32_t options) {
        TempFile file(bytes, ".rbf");
        // Clearing the received log makes later checks see only this configuration's messages.
        link_->emu().clear_received();
        const uint32_t given = wait;
        quelt_status s = quelt_fpga_conf_if_configure_fpga(module(port), file.path(), &wait,
                                                           nullptr, interface_number, options);
        // The dispatcher must leave the caller's wait value unchanged.
        EXPECT_EQ(wait, given);
        uint8_t status = 0;
        // This status exchange is the barrier the comment above relies on; its own result is
        // checked as well.
        EXPECT_EQ(quelt_fpga_conf_if_get_status(module(port), &status), E_QUELT_OK);
        return s;
    }
    void expect_clock_off(uint8_t port) {
        std::lock_guard<std::mutex> lock(state(port).mu);
        ASSERT_FALSE(state(port).controls.empty());
        // Bit 0x02 of the last control byte must be clear.
        EXPECT_EQ(state(port).controls.back() & 0x02, 0);
    }
    // Members are built in declaration order, so the log capture exists before the link opens and
    // outlives it.
    testsupport::LogCapture log_;
    std::shared_ptr<vemu::ConfigPortState> states_[8];
    std::unique_ptr<modtest::Link> link_;
};

TEST_F(FpgaConfIfTest, DispatcherRefusesWhatTheInterfaceCannotTake) {
    struct Case {
        const char* path;
        uint8_t port;
        uint32_t interface_number;
        quelt_status want;
        const char* message;
    };
    const Case cases[] = {
        {"/tmp/design.RBF", kX32, 1, E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE,
         "ERROR   : quelt_fpga_conf_if_configure_fpga(): Unkown type of fpga config file\n"},
        {".rbf", kX32, 2, E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE, "Unkown type of fpga config file"},
        {"/tmp/design.tftp", kX32, 1, E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE,
         "ERROR   : quelt_fpga_conf_if_configure_fpga(): TFTP files are not supported on "
         "windows\n"},
        {"/tmp/design.bit", kX32, 1, E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE,
         "Unsupported config file type for intel fpga\n"},
        {"/tmp/design.rbf", kSelectMap, 0, E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE,
         "Unsupported config file type for xilinx fpga\n"},
        {"/tmp/design.bin", kX32, 3, E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR,
         "Unkown fpga configuration interface\n"},
        {"/tmp/design.rbf", kSelectMap, 1, E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR,
         "ERROR   : quelt_fpga_conf_if_configure_fpga(): Unsupported Module detected (3)\n"},
    };
    // Each refused case must return its status, log its message exactly once and send nothing to
    // the emulator.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        log_.clear();
        link_->emu().clear_received();
        uint32_t wait = 1000;
        EXPECT_EQ(quelt_fpga_conf_if_configure_fpga(module(c.port), c.path, &wait, nullptr,
                                                    c.interface_number, 0),
                  c.want);
        EXPECT_EQ(log_.count_containing(c.message), 1u);
        EXPECT_TRUE(link_->emu().received().empty());
    }
}

TEST_F(FpgaConfIfTest, ReleaseResetGoesByInterfaceNumber) {
    EXPECT_EQ(quelt_fpga_conf_if_release_reset(module(kSelectMap), 0), E_QUELT_OK);
    EXPECT_EQ(quelt_fpga_conf_if_release_reset(module(kX16), 2), E_QUELT_OK);
    for (uint8_t port : {kSelectMap, kX16}) {
        std::lock_guard<std::mutex> lock(state(port).mu);
        // Both release paths, by interface 0 for SelectMAP and 2 for Intel, send one control byte,
        // 0x04, and nothing more.
        EXPECT_EQ(state(port).controls, std::vector<uint8_t>{0x04});
    }
    // A SelectMAP module addressed with an Intel interface number is refused, and the log names
    // the module type it found.
    EXPECT_EQ(quelt_fpga_conf_if_release_reset(module(kSelectMap), 1),
              E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR);
    EXPECT_EQ(log_.count_containing("ERROR   : quelt_fpga_conf_if_release_reset(): Unsupported "
                                    "Module detected (3)\n"),
              1u);
    // Interface number 9 matches no vendor.
    EXPECT_EQ(quelt_fpga_conf_if_release_reset(module(kX16), 9),
              E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR);
    EXPECT_EQ(log_.count_containing("Unkown fpga vendor\n"), 1u);
}

// The ratio word is the DCLK-to-DATA ratio minus 1; the whole file arrives byte for byte after
// the flush of the interface's device family.
TEST_F(FpgaConfIfTest, ConfiguresWithTheRatioOfPortAndOptions) {
    struct Case {
        uint8_t port;
        uint32_t interface_number;
        uint32_t options;
        uint64_t ratio_word;
        uint8_t flush_control;
    };
    // Example: ratio word 7 is a ratio of 8 and 0 a ratio of 1. The AVST case expects flush
    // control 0x25 where every FPP case expects 0x05.
    const Case cases[] = {
        {kX32, QUELT_CONF_IF_INTEL_FPP, QUELT_CONF_OPT_COMPRESSED, 7, 0x05},
        {kX32, QUELT_CONF_IF_INTEL_AVST, QUELT_CONF_OPT_COMPRESSED | QUELT_CONF_OPT_ENCRYPTED, 0,
         0x25},
        {kX16, QUELT_CONF_IF_INTEL_FPP, QUELT_CONF_OPT_ENCRYPTED, 1, 0x05},
        {kX8, QUELT_CONF_IF_INTEL_FPP, QUELT_CONF_OPT_COMPRESSED, 1, 0x05},
    };
    BitstreamSpec wanted;
    wanted.size = 5000;
    const auto bytes = make_bitstream(wanted);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << int(c.port) << " options " << c.options);
        ASSERT_EQ(configure(c.port, bytes, 1000, c.interface_number, c.options), E_QUELT_OK);
        {
            auto& st = state(c.port);
            std::lock_guard<std::mutex> lock(st.mu);
            ASSERT_FALSE(st.ratios.empty());
            EXPECT_EQ(st.ratios.back(), c.ratio_word);
            // The 5000 bytes are exactly 625 words, so padding adds nothing here.
            EXPECT_EQ(st.data, cfgtest::padded(bytes));
            ASSERT_GE(st.controls.size(), 3u);
            // `end()[-3]` is the third control byte from the end.
            EXPECT_EQ(st.controls.end()[-3], c.flush_control);  // then clock on, clock off
            EXPECT_EQ(st.controls.back() & 0x02, 0);
        }
        // The bring-up releases the reset after each configuration; the next flush of the same
        // port then restarts the FPGA.
        EXPECT_EQ(quelt_fpga_conf_if_release_reset(module(c.port), c.interface_number), E_QUELT_OK);
    }
}

TEST_F(FpgaConfIfTest, PaddingFollowsTheFileAndDebugRunsLogTheCrc) {
    BitstreamSpec wanted;
    // One chunk plus 9 bytes splits the file over two data messages, with a third for the 24 dummy
    // bytes (3 zero words), tagged 0, 1 and 2.
    wanted.size = QUELT_CONFIG_CHUNK_BYTES + 9;
    const auto bytes = make_bitstream(wanted);
    quelt_set_debug_flags(QUELT_DEBUG_CONFIG_IF);
    const quelt_status s = configure(kX32, bytes, 0, QUELT_CONF_IF_INTEL_AVST,
                                     QUELT_CONF_OPT_ZERO_PADDING | QUELT_CONF_OPT_S10_FLAG);
    // The flags are cleared before the assertion can return, so a failure does not leave debug
    // logging on for later tests.
    quelt_set_debug_flags(0);
    ASSERT_EQ(s, E_QUELT_OK);
    const auto data = received_cmd(link_->emu(), 0x22);
    ASSERT_EQ(data.size(), 3u);
    for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(quelt_header_get_tag(&data[i].header), i);
    EXPECT_EQ(data[2].payload, std::vector<uint64_t>(3, 0));
    EXPECT_EQ(log_.count_containing("Sending dummy 24 Bytes ..."), 1u);
    auto& st = state(kX32);
    std::lock_guard<std::mutex> lock(st.mu);
    EXPECT_EQ(st.controls.front(), 0x65);
    std::vector<uint8_t> sent = cfgtest::padded(bytes);
    // The dummy bytes follow the padded file in the data the port received.
    sent.resize(sent.size() + 24, 0);
    EXPECT_EQ(st.data, sent);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : sent) {  // CRC-32, as the emulated module computes it
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    char line[128];
    // The 32-bit CRC is printed as 16 hex digits, so its upper eight digits are zeros.
    std::snprintf(line, sizeof line, "config data CRC: 0x%016llx\n",
                  static_cast<unsigned long long>(~crc));
    EXPECT_EQ(log_.count_containing(line), 1u) << line;
}

// Failures: status, message, nothing left toggling; the CONF_DONE wait lasts its time limit.
TEST_F(FpgaConfIfTest, FailuresReportTheirStatus) {
    struct Case {
        const char* name;
        uint8_t port;
        Fault fault;
        uint32_t options;
        bool file;
        quelt_status want;
        std::vector<std::string> messages;
        bool clock_cleared;
    };
    // The compressed-and-encrypted case also has a missing file, yet expects the options error, so
    // that check comes before the file is opened.
    const Case cases[] = {
        {"nSTATUS low",
         kX32,
         Fault::crc_error,
         0,
         true,
         E_QUELT_FPGA_CONF_IF_NSTATUS,
         {"ERROR   : quelt_fpga_conf_if_configure_intel_fpga(): FPGA configuration failed: DONE "
          "pin did not go high!\n",
          "ERROR   : quelt_fpga_conf_if_configure_intel_fpga(): FPGA configuration failed: "
          "nSTATUS Pin is low, indicating Config error!\n"},
         true},
        {"CONF_DONE never rises",
         kX16,
         Fault::done_never_rises,
         0,
         true,
         E_QUELT_FPGA_CONF_IF_NO_DONE,
         {"FPGA configuration failed: DONE pin did not go high!\n"},
         true},
        {"nSTATUS stuck low",
         kX8,
         Fault::init_b_stuck_low,
         0,
         true,
         E_QUELT_FPGA_CONF_IF_RESET,
         {"ERROR   : quelt_fpga_conf_if_flush_configuration_intel_a10_fpga(): FPGA control flush "
          "failed (nSTATUS is still low)\n"},
         true},
        {"compressed and encrypted",
         kX16,
         Fault::none,
         QUELT_CONF_OPT_COMPRESSED | QUELT_CONF_OPT_ENCRYPTED,
         false,
         E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR,
         {"ERROR   : quelt_fpga_conf_if_configure_intel_fpga(): Bitstreams for Arria 10 devices "
          "can not be compressed and encrypted\n"},
         false},
        {"port width 12",
         kBadWidth,
         Fault::none,
         0,
         true,
         E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR,
         {"invalid data bitwitdh of config interface 12\n"},
         false},
        {"missing file",
         kX32,
         Fault::none,
         0,
         false,
         E_QUELT_FPGA_CONF_IF_NO_SUCH_FILE,
         {"ERROR   : quelt_fpga_conf_if_configure_intel_fpga(): Unable to open file "
          "/nonexistent/design.rbf\n"},
         false},
    };
    // One default bitstream file serves every case that needs a real file.
    TempFile file(make_bitstream({}), ".rbf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The fault and the cleared records are set under the port state's mutex, as every
            // access to that state in this fixture is.
            std::lock_guard<std::mutex> lock(state(c.port).mu);
            state(c.port).fault = c.fault;
            state(c.port).controls.clear();
            state(c.port).ratios.clear();
        }
        log_.clear();
        const auto start = std::chrono::steady_clock::now();
        // Every case uses a wait of 500 ms on the FPP interface.
        EXPECT_EQ(quelt_fpga_conf_if_configure_intel_fpga(
                      module(c.port), c.file ? file.path() : "/nonexistent/design.rbf", 500,
                      nullptr, QUELT_CONF_IF_INTEL_FPP, c.options),
                  c.want);
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& m : c.messages) EXPECT_EQ(log_.count_containing(m), 1u) << m;
        // Only these two faults reach the CONF_DONE wait, so only they are timed.
        if (c.fault == Fault::crc_error || c.fault == Fault::done_never_rises) {
            // A wait of 500 ms gives a 2 s limit, counted from the clock start after the flush
            // (two status reads) and the read before it.
            EXPECT_GE(secs, 2.0 + 0.6);
            EXPECT_LT(secs, 4.5);
        }
        uint8_t status = 0;
        // The status exchange makes sure the port has processed everything before its records are
        // checked.
        ASSERT_EQ(quelt_fpga_conf_if_get_status(module(c.port), &status), E_QUELT_OK);
        std::lock_guard<std::mutex> lock(state(c.port).mu);
        // In failures after the port was touched, the clock bit ends up clear. The others must
        // fail before any control byte is sent.
        if (c.clock_cleared) {
            ASSERT_FALSE(state(c.port).controls.empty());
            EXPECT_EQ(state(c.port).controls.back() & 0x02, 0);
        } else {
            EXPECT_TRUE(state(c.port).controls.empty());
        }
        // Only the options case has options, and it must fail before any ratio is written.
        EXPECT_TRUE(c.options == 0 || state(c.port).ratios.empty());
    }
}

TEST(FpgaConfIfTimeLimit, IsTheWaitInWholeSecondsPlusOneAndAtLeastTwo) {
    // Example: 1999 ms is 1 whole second plus 1, raised to the minimum of 2, while 2000 ms gives 2
    // plus 1, which is 3.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 2},    {500, 2},  {1000, 2},
                                                   {1999, 2}, {2000, 3}, {5000, 6}};
    for (const auto& [wait, limit] : cases) EXPECT_EQ(quelt::conf_time_limit_s(wait), limit);
}

TEST_F(FpgaConfIfTest, VersionIsAskedOnlyOfModulesThatAnswerItAndTheTableHasNoErrors) {
    uint64_t version = 0;
    link_->emu().clear_received();
    ASSERT_EQ(quelt_fpga_conf_if_version_get(module(kX8), &version), E_QUELT_OK);
    EXPECT_EQ(version, 1u);
    // The version-1 port reports its version without any 0x27 message being sent to it.
    EXPECT_TRUE(received_cmd(link_->emu(), 0x27).empty());
    ASSERT_EQ(quelt_fpga_conf_if_version_get(module(kX32), &version), E_QUELT_OK);
    EXPECT_EQ(version, 2u);

    log_.clear();
    ASSERT_EQ(quelt_identify_print(link_->domain()), E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("INFO    : selectmapif :\n"), 1u);
    // Three ports report version 2 (widths 32, 16 and 12), one reports version 1, and the
    // SelectMAP port has its own line.
    EXPECT_EQ(log_.count_containing("INFO    : fpga_confif : Module Version 2\n"), 3u);
    EXPECT_EQ(log_.count_containing("INFO    : fpga_confif : Module Version 1\n"), 1u);
    EXPECT_EQ(log_.count_containing("ERROR"), 0u);
    char text[QUELT_INFO_TEXT_SIZE];
    ASSERT_EQ(quelt_fpga_conf_if_info_provider(module(kX8), text), E_QUELT_OK);
    // The provider's text is the log line without its level prefix.
    EXPECT_STREQ(text, "fpga_confif : Module Version 1");
}

}  // namespace
