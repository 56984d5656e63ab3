// Opening chains of motherboards of each variant, and the ways a chain fails to open: too many
// boards, unsupported revisions, a bad motherboard PROM, a controller that cannot be initialised.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "emu/i2c.h"
#include "quelt/domain.h"
#include "support/system_fixture.h"
#include "vextrel/housekeeping.h"

namespace opentest {
using testsupport::contains;
using OpenTest = testsupport::SystemTest;

namespace {

using vemu::MbVariant;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Chain {
    const char* name;
    MbVariant variant;
    int count;
    uint32_t rev[6];     // hardware, controller, clocks 01, 23, 45, 67
    const char* report;  // the short report line of the last board, "%d" its number
};

class OpenChain : public OpenTest, public ::testing::WithParamInterface<Chain> {};

TEST_P(OpenChain, FindsEveryBoardWithItsRevisionsAndFirmware) {
    const Chain& c = GetParam();
    vemu::SystemOptions o;
    o.motherboards = c.count;
    o.board.variant = c.variant;
    o.firmware_revision = "FW 7.3-emu";
    serve(o);
    ASSERT_EQ(open(), E_VEXTREL_OK) << capture::text();
    int32_t count = 0;
    ASSERT_EQ(vextrel_get_motherboard_count(h_, &count), E_VEXTREL_OK);
    EXPECT_EQ(count, c.count);
    for (int32_t n = 0; n < c.count; ++n) {
        uint32_t rev[6] = {};
        ASSERT_EQ(
            vextrel_get_revisions(h_, n, &rev[0], &rev[1], &rev[2], &rev[3], &rev[4], &rev[5]),
            E_VEXTREL_OK);
        EXPECT_EQ(std::vector<uint32_t>(rev, rev + 6), std::vector<uint32_t>(c.rev, c.rev + 6))
            << "motherboard " << n + 1;
        const char* fw = nullptr;
        ASSERT_EQ(vextrel_get_arm_fw_revision(h_, n, &fw), E_VEXTREL_OK);
        EXPECT_STREQ(fw, "FW 7.3-emu");
    }
    uint32_t r = 0;
    const char* fw = nullptr;
    EXPECT_EQ(vextrel_get_revisions(h_, c.count, &r, &r, &r, &r, &r, &r), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(vextrel_get_arm_fw_revision(h_, c.count, &fw), E_VEXTREL_MISSING_HANDLE);

    const std::string text = capture::text();
    EXPECT_TRUE(contains(text, "This system has " + std::to_string(c.count) + " motherboard(s)\n"));
    char line[160];
    std::snprintf(line, sizeof line, c.report, c.count);
    EXPECT_TRUE(contains(text, "Short FW revision report:\n")) << text;
    EXPECT_TRUE(contains(text, line)) << text;
    EXPECT_TRUE(lock_released());  // the open hands the lock back
}

INSTANTIATE_TEST_SUITE_P(
    Chains, OpenChain,
    ::testing::Values(
        Chain{"one_general",
              MbVariant::general,
              1,
              {0, 2330, 409, 409, 409, 409},
              "  MB%d: HW=0 CTRL=2330 CLK01=409 CLK23=409 CLK45=409 CLK67=409 ARM=FW 7.3-emu\n"},
        Chain{"three_general",
              MbVariant::general,
              3,
              {0, 2330, 409, 409, 409, 409},
              "  MB%d: HW=0 CTRL=2330 CLK01=409 CLK23=409 CLK45=409 CLK67=409 ARM=FW 7.3-emu\n"},
        Chain{"eight_general",
              MbVariant::general,
              8,
              {0, 2330, 409, 409, 409, 409},
              "  MB%d: HW=0 CTRL=2330 CLK01=409 CLK23=409 CLK45=409 CLK67=409 ARM=FW 7.3-emu\n"},
        Chain{"slt1",
              MbVariant::slt1,
              1,
              {13, 2330, kNone, kNone, kNone, kNone},
              "  MB%d: HW=13 CTRL=2330 ARM=FW 7.3-emu\n"},
        Chain{"slt4_r3",
              MbVariant::slt4_r3,
              1,
              {0x8000, 2320, 2314, 2314, kNone, kNone},
              "  MB%d: HW=32768 CTRL=2320 CLK0123=2314 CLK4567=2314 ARM=FW 7.3-emu\n"},
        Chain{"two_slt4_r3",
              MbVariant::slt4_r3,
              2,
              {0x8000, 2320, 2314, 2314, kNone, kNone},
              "  MB%d: HW=32768 CTRL=2320 CLK0123=2314 CLK4567=2314 ARM=FW 7.3-emu\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenFailure : public OpenTest {};

TEST_F(OpenFailure, EighthBoardWithAFollowerIsTooMany) {
    vemu::SystemOptions o;
    o.motherboards = 8;
    serve(o);
    {
        std::lock_guard lock(system_.boards[7]->mu);
        system_.boards[7]->options.followed = true;
    }
    EXPECT_EQ(open(), E_VEXTREL_TOO_MANY_MOTHERBOARDS);
    EXPECT_TRUE(contains(capture::text(), "Exceeded maximum number of 8 motherboards\n"));
    expect_nothing_left();
}

struct BadRevision {
    const char* name;
    MbVariant variant;
    int32_t hw_rev;
    uint32_t ctrl_rev;
    uint16_t cpld_rev;
    bool ignorable;        // LIBVEXTREL_IGNORE_REVISIONS lets the open go on
    const char* expected;  // the ERROR lines, prefixes included
};

class RevisionCheck : public OpenTest, public ::testing::WithParamInterface<BadRevision> {
  protected:
    void serve_bad() {
        vemu::SystemOptions o;
        o.board.variant = GetParam().variant;
        o.board.hw_rev = GetParam().hw_rev;
        o.board.ctrl_rev = GetParam().ctrl_rev;
        o.board.cpld_rev = GetParam().cpld_rev;
        serve(o);
    }
};

const std::string kBanner =
    "WARNING : " + std::string(108, '#') +
    "\nWARNING : # Environment variable LIBVEXTREL_IGNORE_REVISIONS is set and the hardware "
    "runs a uncontrolled firmware.   #\nWARNING : " +
    std::string(108, '#') + "\n";

TEST_P(RevisionCheck, FailsWithTheRevisionsPrinted) {
    serve_bad();
    EXPECT_EQ(open(), E_VEXTREL_INVALID_VERSION);
    const std::string text = capture::text();
    EXPECT_TRUE(contains(text, GetParam().expected)) << text;
    EXPECT_FALSE(contains(text, kBanner));
    expect_nothing_left();
}

TEST_P(RevisionCheck, IgnoreVariableGoesOnAfterTheBanner) {
    serve_bad();
    setenv("LIBVEXTREL_IGNORE_REVISIONS", "", 1);  // set, whatever its value
    if (!GetParam().ignorable) {
        EXPECT_EQ(open(), E_VEXTREL_INVALID_VERSION);
        EXPECT_FALSE(contains(capture::text(), kBanner));
        expect_nothing_left();
        return;
    }
    ASSERT_EQ(open(), E_VEXTREL_OK) << capture::text();
    const std::string text = capture::text();
    EXPECT_TRUE(contains(text, GetParam().expected + kBanner)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, RevisionCheck,
    ::testing::Values(
        BadRevision{
            "slt4_r3_cpld", MbVariant::slt4_r3, -1, 0, 1, true,
            "ERROR   : At least one FPGA on the motherboard_1 has unsupported HDL revisions "
            "which not supported by this software\n"
            "ERROR   :   revision of ctrlfpga :\t 2320\n"
            "ERROR   :   revision of clkfpga0123:\t 2314\n"
            "ERROR   :   revision of clkfpga4567:\t 2314\n"
            "ERROR   :   revision of cpld:     \t 1\n"},
        BadRevision{
            "general_ctrl", MbVariant::general, -1, 1234, 0, true,
            "ERROR   : At least one FPGA on the motherboard_1 has unsupported HDL revisions "
            "which not supported by this software\n"
            "ERROR   :   revision of ctrlfpga :\t 1234\n"
            "ERROR   :   revision of clkfpga01:\t 409\n"
            "ERROR   :   revision of clkfpga23:\t 409\n"
            "ERROR   :   revision of clkfpga45:\t 409\n"
            "ERROR   :   revision of clkfpga67:\t 409\n"},
        // 368 is a general board's controller revision, not an SLT1's.
        BadRevision{
            "slt1_ctrl", MbVariant::slt1, -1, 368, 0, true,
            "ERROR   : At least one FPGA on the motherboard_1 has unsupported HDL revisions "
            "which not supported by this software\n"
            "ERROR   :   revision of ctrlfpga :\t 368\n"},
        BadRevision{"hardware", MbVariant::general, 4, 0, 0, false,
                    "ERROR   : motherboard_1 has a hardware revision of 4 which is not supported "
                    "by this software\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The board's own PROM fails its check word: the scan of the open reports it, and only the mode
// that is about to rewrite that PROM goes on.
TEST_F(OpenFailure, CorruptMotherboardPromFailsTheScan) {
    vemu::SystemOptions o;
    o.board.hw_rev = 1;  // a board of revision 0 is never asked for its PROM
    serve(o);
    auto prom = system_.i2c[0]->get<vemu::I2cIdprom>(vemu::kMotherboardPromPath);
    ASSERT_NE(prom, nullptr);
    std::vector<uint8_t> image = prom->image();
    image[10] ^= 0x5A;
    prom->set_image(image);
    EXPECT_EQ(open(), E_VEXTREL_IDPROM_CRC_INVALID);
    EXPECT_TRUE(contains(capture::text(),
                         "ERROR   : Scan of all IDPROMs failed: "
                         "E_VEXTREL_IDPROM_CRC_INVALID\n"))
        << capture::text();
    expect_nothing_left();

    capture::calls().clear();
    config_t config;
    config_init(&config);
    ASSERT_EQ(config_read_file(&config, config_file().c_str()), CONFIG_TRUE);
    EXPECT_EQ(xr_vextrel_open(&h_, &config, VEXTREL_OPEN_TOLERATE_MB_IDPROM_CRC), E_VEXTREL_OK);
    EXPECT_TRUE(contains(capture::text(),
                         "WARNING : Scan of all IDPROMs failed: E_VEXTREL_IDPROM_CRC_INVALID\n"
                         "WARNING : Programming of the Motherboard IDPROM will be continued due "
                         "to --force flag and --set-idprom of MB\n"))
        << capture::text();
    EXPECT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
    config_destroy(&config);
}

// An SLT4-R3 whose clock FPGA links never come up: the controller initialisation fails, the
// system is powered down (links to the user FPGAs disabled) and everything is released.
TEST_F(OpenFailure, ControllerInitFailureRunsThePowerDown) {
    vemu::SystemOptions o;
    o.board.variant = MbVariant::slt4_r3;
    serve(o);
    {
        std::lock_guard lock(system_.boards[0]->mu);
        system_.boards[0]->links_dead = true;
    }
    EXPECT_EQ(open(), E_VEXTREL_TIMEOUT);
    const std::string text = capture::text();
    const size_t failed =
        text.find("Could not initialize controller FPGA on motherboard # 1: E_VEXTREL_TIMEOUT\n");
    const size_t down = text.find("Shutting down...\n");
    ASSERT_NE(failed, std::string::npos) << text;
    ASSERT_NE(down, std::string::npos) << text;
    EXPECT_LT(failed, down);
    EXPECT_TRUE(contains(text, "QUELT disabled for all user FPGAs on motherboard_1\n")) << text;
    expect_nothing_left();
}

// The link drops after the SLT4-R3 housekeeping channel is running: its de-initialisation
// cannot reach the board, yet the failed open must still release the domain and the handle.
TEST_F(OpenFailure, LinkLostAfterHousekeepingStartsLeavesNothing) {
    vemu::SystemOptions o;
    o.board.variant = MbVariant::slt4_r3;
    size_t full = 0;
    {
        serve(o);
        ASSERT_EQ(open(), E_VEXTREL_OK) << capture::text();
        full = emu_->received().size();
        ASSERT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
    }
    serve(o);
    emu_->knobs().drop_after(full - 4);  // within the IDPROM scan, long after hk_init
    capture::calls().clear();
    EXPECT_NE(open(), E_VEXTREL_OK);
    const std::string text = capture::text();
    EXPECT_TRUE(contains(text, "Scan of all IDPROMs failed")) << text;
    EXPECT_TRUE(contains(text, "Failed to de-initialize housekeeping for motherboard 1")) << text;
    // The hardware lock stays until it times out: the link is gone. What the open set up on
    // this side is freed all the same (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(h_, nullptr);
}

// The link breaks while an SLT4-R3 system is open: the close cannot de-initialise the
// housekeeping, and no retry could, so it frees the handle all the same.
TEST_F(OpenFailure, CloseAfterTheLinkBrokeFreesTheHandle) {
    vemu::SystemOptions o;
    o.board.variant = MbVariant::slt4_r3;
    serve(o);
    ASSERT_EQ(open(), E_VEXTREL_OK) << capture::text();
    emu_->knobs().drop_now();
    ASSERT_TRUE(eventually([&] { return quelt_domain_thread_status(h_->domain) != E_QUELT_OK; }));
    EXPECT_EQ(vextrel_close(&h_), E_VEXTREL_OK) << capture::text();
    EXPECT_TRUE(contains(capture::text(), "Failed to de-initialize housekeeping for motherboard 1"))
        << capture::text();
    EXPECT_EQ(h_, nullptr);
}

}  // namespace
}  // namespace opentest

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace opentest {
namespace {

// A simulation open of an SLT4-R3 starts no housekeeping but opens the AXI master on the clock
// FPGA port; its close releases that master. Simulation has no link in this build, so the handle
// of a real open is turned into what a simulation open leaves behind. Only a leak checker sees
// the master that was not released.
TEST_F(OpenFailure, SimulationCloseReleasesTheAxiMaster) {
    vemu::SystemOptions o;
    o.motherboards = 2;
    o.board.variant = MbVariant::slt4_r3;
    serve(o);
    ASSERT_EQ(open(), E_VEXTREL_OK) << capture::text();
    for (int32_t n = 0; n < h_->mb_count; ++n) {
        ASSERT_NE(h_->mb[n].axi, nullptr);
        ASSERT_EQ(hk_deinit(&h_->mb[n]), E_VEXTREL_OK);
        std::free(h_->mb[n].arm_fw_rev);
        h_->mb[n].arm_fw_rev = nullptr;
    }
    h_->simulation = 1;
    ASSERT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
    EXPECT_EQ(h_, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
}  // namespace opentest
