// Communication FPGAs of an SLT4-R3 motherboard: loading one from a bitstream file, the revision
// check, the SelectMAP switch with its attempts, against the emulated sites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "emu/comm_fpga.h"
#include "emu/motherboard.h"
#include "support/bitstreams.h"
#include "support/emulated_handle.h"
#include "vextrel/capture_handler.h"
#include "vextrel/config.h"
#include "vextrel/epsilon.h"
#include "vextrel/errors.h"

namespace {

// The bitstream with four bytes appended that bring its CRC-32 to all ones, the accepted
// revision the library always knows.
std::vector<uint8_t> accepted_bitstream() {
    return testsupport::with_crc_ones(testsupport::make_bitstream({}));
}

// Scoped control of the revision override variable. The constructor sets it to "1", overwriting
// any value, or removes it. The destructor always removes it, so a test that turns the override on
// cannot leave it set for the tests that follow.
struct IgnoreRevisions {
    explicit IgnoreRevisions(bool on) {
        if (on)
            setenv(VEXTREL_ENV_IGNORE_REVISIONS, "1", 1);
        else
            unsetenv(VEXTREL_ENV_IGNORE_REVISIONS);
    }
    ~IgnoreRevisions() { unsetenv(VEXTREL_ENV_IGNORE_REVISIONS); }
};

// Each test gets a fresh emulated tree with one SLT4-R3 motherboard, without management, and its
// communication FPGA sites. Emulated state that a test presets, such as the switch value, is set
// before connect() builds the handle.
class ComFpga : public ::testing::Test {
  protected:
    ComFpga() {
        vemu::MotherboardOptions o;
        o.variant = vemu::MbVariant::slt4_r3;
        o.management = false;
        auto board = vemu::add_motherboard(tree, 0, o);
        sites = vemu::add_comm_fpga_sites(tree, 0);
        // Links the site emulation to the board, so the board model reaches the same sites object
        // that the tests inspect.
        board->comm_fpgas = sites;
    }
    // h points into the handle owned by host and is valid only while host lives. Every test calls
    // this before it uses h.
    void connect() {
        host = std::make_unique<testsupport::EmulatedHandle>(tree, 1);
        host->fill_from_hardware(0);
        h = host->handle();
    }
    // Searches everything captured since the fixture started, so a fragment of a line is enough.
    // Text from an earlier call in the same test also matches.
    bool logged(const std::string& text) { return capture::text().find(text) != std::string::npos; }
    // Reads the phase under the site's own mutex, the same lock a test takes when it writes the
    // phase directly.
    vemu::ConfigPortState::Phase phase(unsigned site) {
        auto st = sites->comm(site);
        std::lock_guard<std::mutex> lock(st->mu);
        return st->phase;
    }

    // Members are built in declaration order, so capture is active before the tree and handle
    // exist. They are destroyed in reverse, so capture outlives them.
    capture::Scope log;
    // Clears the override at the start of every test, so an inherited environment value cannot let
    // an unknown revision pass.
    IgnoreRevisions env{false};
    vemu::Tree tree;
    std::shared_ptr<vemu::CommFpgaSites> sites;
    std::unique_ptr<testsupport::EmulatedHandle> host;
    vextrel_handle* h = nullptr;
    testsupport::TempFile good{accepted_bitstream(), ".bit"};
};

TEST_F(ComFpga, SiteFA2IsLoadedThroughPort6AndSwitchedToItsUserFpga) {
    connect();
    ASSERT_EQ(epsilon_com_fpga_configure(h, EPSILON_SITE_FA2, 0, good.path()), E_VEXTREL_OK)
        << capture::text();
    // FA2 corresponds to site index 1, and only that site reaches the configured phase.
    EXPECT_EQ(phase(1), vemu::ConfigPortState::Phase::configured);
    EXPECT_NE(phase(0), vemu::ConfigPortState::Phase::configured);
    // Switch bit 1: through the communication FPGA, then to the user FPGA.
    EXPECT_EQ(sites->switch_writes(), (std::vector<uint16_t>{0x0, 0x2}));
    // After the load only the TA3 slot holds a module, the user FPGA reached on port TA3; the
    // other three slots stay empty.
    ASSERT_NE(h->mb[0].smap_ta3, nullptr);
    EXPECT_EQ(h->mb[0].smap_ta3->id, vemu::CommFpgaSites::kUserSelectMapId);
    EXPECT_EQ(h->mb[0].smap_ta3->address[1], VEXTREL_PORT_SMAP_TA3);
    EXPECT_EQ(h->mb[0].smap_ta1, nullptr);
    EXPECT_EQ(h->mb[0].smap_tc1, nullptr);
    EXPECT_EQ(h->mb[0].smap_tc3, nullptr);
    EXPECT_TRUE(
        logged(" Programming Communication FPGA on QUELT address 06 with id 0x00000103 \n"));
    EXPECT_FALSE(logged("Switching to SelectMAP"));  // bit was clear: no switch, no settle
}

TEST_F(ComFpga, ASelectedSiteIsSwitchedBackBeforeTheMissingFileIsNoticed) {
    // The switch starts at 0x1, so FA1 is selected when configure begins. The log shows it
    // switched to 1 and back to 0 before the file lookup fails.
    sites->set_selectmap_switch(0x1);
    connect();
    EXPECT_EQ(epsilon_com_fpga_configure(h, EPSILON_SITE_FA1, 0, "/nonexistent/com.bit"),
              E_VEXTREL_FILE_MISSING);
    EXPECT_TRUE(logged("QUELT communication enabled -> Switching to SelectMAP 1"));
    EXPECT_TRUE(logged(" -> 0\n"));
    EXPECT_TRUE(logged("Could not find bitstream for communication FPGA: /nonexistent/com.bit\n"));
    // The communication FPGA's own port was looked up; nothing was loaded.
    ASSERT_NE(h->mb[0].smap_ta1, nullptr);
    // Its id is kSelectMapId, not the user id seen after a load, and zero pulses on site 0 mean
    // that no load began.
    EXPECT_EQ(h->mb[0].smap_ta1->id, vemu::kSelectMapId);
    EXPECT_EQ(sites->comm(0)->pulses, 0u);
}

TEST_F(ComFpga, AnUnknownRevisionIsRefusedUnlessRevisionsAreIgnored) {
    connect();
    // Built without the CRC suffix, so its revision is not one the library accepts.
    testsupport::TempFile unknown{testsupport::make_bitstream({}), ".bit"};
    EXPECT_EQ(epsilon_com_fpga_configure(h, EPSILON_SITE_FB1, 0, unknown.path()),
              E_VEXTREL_INVALID_VERSION);
    EXPECT_TRUE(
        logged("The communication FPGA has unsupported HDL revisions which is not "
               "supported by this software\n"));
    // Only the prefix is matched, because the logged value depends on the file.
    EXPECT_TRUE(logged("  revision of com FPGA : 0x"));
    EXPECT_EQ(sites->comm(2)->pulses, 0u);

    // This local guard sets the override for the rest of the test. The second call with the same
    // file then succeeds and loads site 2 (FB1).
    IgnoreRevisions ignore(true);
    ASSERT_EQ(epsilon_com_fpga_configure(h, EPSILON_SITE_FB1, 0, unknown.path()), E_VEXTREL_OK);
    EXPECT_EQ(phase(2), vemu::ConfigPortState::Phase::configured);
    ASSERT_NE(h->mb[0].smap_tc1, nullptr);
    EXPECT_EQ(h->mb[0].smap_tc1->address[1], VEXTREL_PORT_SMAP_TC1);
}

TEST_F(ComFpga, RefusedSiteAndFailedConfigurationAreReported) {
    connect();
    // Site number 5 is outside the accepted sites and ends as an internal error. A nonzero fourth
    // argument is refused as a wrong parameter.
    EXPECT_EQ(epsilon_com_fpga_configure(h, 5, 0, good.path()), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(logged("Invalid prompath???\n"));
    EXPECT_EQ(epsilon_com_fpga_configure(h, EPSILON_SITE_FA1, 1, good.path()),
              E_VEXTREL_WRONG_PARAMETER);
    // Site 3 (FB2) is made to fail its load, so the call returns an error and logs the SelectMAP
    // interface status.
    sites->comm(3)->fault = vemu::ConfigPortState::Fault::init_b_stuck_low;
    EXPECT_NE(epsilon_com_fpga_configure(h, EPSILON_SITE_FB2, 0, good.path()), E_VEXTREL_OK);
    EXPECT_TRUE(logged("Failed to program Communication FPGA - quelt_status: E_QUELT_SELECTMAPIF"));
    // None of the three failing calls wrote the switch, not even the one that reached the load.
    EXPECT_TRUE(sites->switch_writes().empty());
}

TEST_F(ComFpga, SwitchWaitsOnlyForLoadedSitesAndGivesUpAfter21Attempts) {
    connect();
    // Site 2 is not loaded: switched once, not waited for.
    ASSERT_EQ(epsilon_switch_selectmap(h, 0, 0x4), E_VEXTREL_OK);
    EXPECT_EQ(sites->switch_writes(), (std::vector<uint16_t>{0x0, 0x4}));

    // Site 0 is loaded but its user FPGA never answers.
    {
        auto st = sites->comm(0);
        std::lock_guard<std::mutex> lock(st->mu);
        // Marks site 0 configured without loading it, so the switch call treats it as loaded and
        // waits for its user FPGA.
        st->phase = vemu::ConfigPortState::Phase::configured;
    }
    sites->set_user_missing(0, true);
    EXPECT_EQ(epsilon_switch_selectmap(h, 0, 0x1), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(logged("Failed to connect with communication FPGA\n"));
    const auto writes = sites->switch_writes();
    // After the first two entries each attempt records two writes; for example, 21 attempts give 2
    // + 42 = 44 entries.
    ASSERT_EQ(writes.size(), 2u + 2 * EPSILON_SWITCH_ATTEMPTS);
    // The first attempt's pair is 0x4 with bit 0 cleared, then 0x4 | 0x1 = 0x5, so bit 2 set by
    // the earlier call survives.
    EXPECT_EQ(writes[2], 0x4);  // other sites keep their bits
    EXPECT_EQ(writes[3], 0x5);

    sites->set_user_missing(0, false);
    // Once the user FPGA answers again, the same request succeeds, and the module at port TA1
    // carries the user SelectMAP id.
    ASSERT_EQ(epsilon_switch_selectmap(h, 0, 0x1), E_VEXTREL_OK);
    quelt_module* user = host->module(0, VEXTREL_PORT_SMAP_TA1);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->id, vemu::CommFpgaSites::kUserSelectMapId);
}

}  // namespace
