// Clock managers in user designs: what the control interface reports, their programming, SYNC
// delays over a chain and the processing the bring-up runs from the configuration file.
#include "vextrel/acm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "clock_fixture.h"
#include "emu/description.h"
#include "emu/system.h"
#include "emu/user_ctrl.h"
#include "support/system_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/clock_align.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/errors.h"

namespace {

using clocktest::board;
using clocktest::Boards;
using clocktest::Chain;
using clocktest::said;
using vemu::MbVariant;

// A control interface at site 0 (TA1, port 1) of board `mb`.
std::shared_ptr<vemu::UserCtrl::State> add_ctrl(vemu::Tree& tree, int mb,
                                                const vemu::UserCtrlOptions& o) {
    // A router goes at port 1 of board mb, and the control interface at port 1 below it. The
    // shared state is returned so tests can read what was programmed after the tree owns the
    // interface.
    tree.add_router(vemu::mb_addr(mb, 1));
    auto ctrl = std::make_unique<vemu::UserCtrl>(o);
    auto state = ctrl->state();
    vemu::Addr a = vemu::mb_addr(mb, 1);
    a.push_back(1);
    tree.add(a, std::move(ctrl));
    return state;
}

// used and acm are bit masks over the clocks, and flags is fixed at 0x5. Example: used 0x16 sets
// bits 1, 2 and 4, and acm 0x04 sets bit 2. The site then reports clock 1 used, clock 2 used with
// ACM and clock 4 used, that is states 1, 2 and 1.
vemu::UserCtrlOptions uses(uint8_t used, uint8_t acm) {
    vemu::UserCtrlOptions o;
    o.used = used;
    o.acm = acm;
    o.flags = 0x5;
    return o;
}

TEST(AcmInfo, SitesReportTheirClocks) {
    Chain c(1, board(MbVariant::general));
    add_ctrl(c.tree, 0, uses(0x16, 0x04));
    Boards s(c.tree, 1);
    vextrel_site_clock_info info;
    ASSERT_EQ(vextrel_ctrl_get_info(s.h(), 0, 0, &info), E_VEXTREL_OK);
    ASSERT_NE(info.module, nullptr);
    const uint8_t states[8] = {0, 1, 2, 0, 1, 0, 0, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(info.site_clock_state[k], states[k]) << k;
    EXPECT_EQ(info.acm_outputs[2], 5);
    EXPECT_EQ(info.acm_outputs[1], 0);
    // flags 0x5 splits into flags 1, 0 and 1, weighted 1, 2 and 4 back to 5.
    EXPECT_EQ(info.flags[0] + 2 * info.flags[1] + 4 * info.flags[2], 5);
    // Site 16 is a valid index with no interface, so the call succeeds but leaves module null.
    ASSERT_EQ(vextrel_ctrl_get_info(s.h(), 0, 16, &info), E_VEXTREL_OK);
    EXPECT_EQ(info.module, nullptr);
    capture::Scope log;
    EXPECT_EQ(vextrel_ctrl_get_info(s.h(), 0, 4, &info), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("vextrel_acm_scan_userfpga: illegal site index 4!\n"));
    EXPECT_EQ(vextrel_ctrl_get_info(s.h(), 1, 0, &info), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("vextrel_acm_scan_userfpga: mbidx=1 is out of range!\n"));
    // info.module is null from the site 16 query, so setting a delay on it gives
    // E_VEXTREL_MISSING_HANDLE.
    EXPECT_EQ(vextrel_acm_set_sync_delay(info.module, 8, 1), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(vextrel_acm_sync_delay_cycles(3, 1), 16);
}

// A control interface whose revision is 2 is refused with E_VEXTREL_INVALID_VERSION and named in
// the log.
TEST(AcmInfo, UnsupportedRevision) {
    Chain c(1, board(MbVariant::general));
    vemu::UserCtrlOptions o = uses(1, 0);
    o.revision = 2;
    add_ctrl(c.tree, 0, o);
    Boards s(c.tree, 1);
    capture::Scope log;
    vextrel_site_clock_info info;
    EXPECT_EQ(vextrel_ctrl_get_info(s.h(), 0, 0, &info), E_VEXTREL_INVALID_VERSION);
    EXPECT_TRUE(said("vextrel_ctrl: unsupported HDL revision 2\n"));
}

class AcmConfigure : public ::testing::Test {
  protected:
    // Clocks 2 and 3 carry an ACM (0x0C), and the one on clock 3 never locks. The divide check
    // variable is cleared on setup and teardown, so it is active unless a test sets it.
    AcmConfigure() : chain_(1, board(MbVariant::general)) {
        vemu::UserCtrlOptions o = uses(0x0C, 0x0C);
        o.never_locks = 0x08;
        acm_ = add_ctrl(chain_.tree, 0, o);
        boards_ = std::make_unique<Boards>(chain_.tree, 1);
        unsetenv("LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK");
    }
    ~AcmConfigure() override { unsetenv("LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK"); }
    // Programs site 0 of board 0 with one fixed local clock, multiplier m and `count` entries of
    // `outputs`.
    int32_t configure(int clock, int32_t m, const vextrel_acm_output* outputs, int32_t count) {
        const vextrel_acm_local_clock local = {4, 0, 50000};
        return vextrel_acm_configure(boards_->h(), 0, 0, clock, m, 1, &local, count, outputs);
    }
    Chain chain_;
    std::shared_ptr<vemu::UserCtrl::State> acm_;
    std::unique_ptr<Boards> boards_;
};

TEST_F(AcmConfigure, ProgramsLocksAndSetsOutputs) {
    // Each output takes two words from 1026 on. Dividers 6 and 8 give the words shown, and the
    // phase of 90,000 moves the second word of divider 8 to 6. The third entry, with first field
    // 1, is written as 0xFFFF and 0. Three of the five outputs set yields the warning.
    const vextrel_acm_output outputs[3] = {{0, 6, 0}, {0, 8, 90000}, {1, 0, 0}};
    capture::Scope log;
    ASSERT_EQ(configure(2, 8, outputs, 3), E_VEXTREL_OK) << capture::text();
    const vemu::UserCtrl::Acm a = acm_->acm(2);
    EXPECT_TRUE(a.locked);
    EXPECT_EQ(a.output_words.at(1026), 3);  // divider 6
    EXPECT_EQ(a.output_words.at(1027), 4);
    EXPECT_EQ(a.output_words.at(1028), 4);       // divider 8
    EXPECT_EQ(a.output_words.at(1029), 6);       // 90,000 x 8 / 360,000 + 4
    EXPECT_EQ(a.output_words.at(1030), 0xFFFF);  // disabled
    EXPECT_EQ(a.output_words.at(1031), 0);
    EXPECT_TRUE(said("Only configuring 3 out of 5 ACM clocks!\n"));
}

// multiply must be even and from 2 to 64, so 5 and 66 are refused. Clock 1 has no ACM and gives
// E_VEXTREL_INVALID_VERSION. Divider 5 is refused until the variable is set, even to an empty
// value; then it is written as 2. Clock 3 never locks and times out.
TEST_F(AcmConfigure, RefusedSettings) {
    const vextrel_acm_output odd[1] = {{0, 5, 0}};
    const vextrel_acm_output fine[1] = {{0, 4, 0}};
    capture::Scope log;
    EXPECT_EQ(configure(2, 5, fine, 1), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("Parameter multiply=5 is out of range 2...64 (EVEN VALUES)\n"));
    EXPECT_EQ(configure(2, 66, fine, 1), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(configure(1, 8, fine, 1), E_VEXTREL_INVALID_VERSION);  // no ACM on clock 1
    EXPECT_TRUE(
        said("Could not find Vextrel Advanced Clock Manager module at MB[0].TA1.clock[1]\n"));
    EXPECT_EQ(configure(2, 8, odd, 1), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("MB_1.TA1.ACM[0]: Bad clock divider 5. Must be least 4 and even.\n"));
    setenv("LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK", "", 1);
    EXPECT_EQ(configure(2, 8, odd, 1), E_VEXTREL_OK);
    EXPECT_TRUE(said("LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK is set. Ignoring ACM clock divide"));
    EXPECT_EQ(acm_->acm(2).output_words.at(1026), 2);
    EXPECT_EQ(configure(3, 8, fine, 1), E_VEXTREL_TIMEOUT);  // never locks
}

// A chain of three boards: the middle one generates clk_2 for both neighbours.
TEST(AcmSyncDelays, MiddleBoardGetsEightEndsZero) {
    // Boards 0 and 2 take clock 2 from the middle board; every other clock of the matrix stays on
    // its generator with no extra delay.
    Chain c(3, board(MbVariant::general));
    std::shared_ptr<vemu::UserCtrl::State> acms[3];
    for (int n = 0; n < 3; ++n) acms[n] = add_ctrl(c.tree, n, uses(0x04, 0));
    Boards s(c.tree, 3);
    vextrel_clock_matrix m;
    for (auto& row : m.source)
        for (int32_t& code : row) code = VEXTREL_MUX_GENERATOR;
    std::memset(m.extra_sync_delay, 0, sizeof m.extra_sync_delay);
    m.source[0][2] = VEXTREL_MUX_NEXT_MB;
    m.source[2][2] = VEXTREL_MUX_PREV_MB;
    vextrel_site_clock_info info[3][VEXTREL_ACM_SITES];
    // Sites 0 to 3 map to indices 0 to 3, and later sites skip to 15 onward.
    for (int n = 0; n < 3; ++n)
        for (int i = 0; i < VEXTREL_ACM_SITES; ++i)
            ASSERT_EQ(vextrel_ctrl_get_info(s.h(), n, i < 4 ? i : i + 11, &info[n][i]),
                      E_VEXTREL_OK);
    ASSERT_EQ(process_clock_sync(s.h(), &m, info), E_VEXTREL_OK) << capture::text();
    uint16_t sync = 0;  // unacknowledged writes land before a later read answers
    ASSERT_EQ(quelt_regif_read_16(info[2][0].module, 0, 1, &sync), E_QUELT_OK);
    // Only the middle board, which feeds both neighbours, gets a delay of 8; the ends get 0, and
    // clock 1 is never touched.
    const uint16_t want[3] = {0, 8, 0};
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(acms[n]->acm(2).sync_delay_set) << n;
        EXPECT_EQ(acms[n]->acm(2).sync_delay, want[n]) << n;
        EXPECT_FALSE(acms[n]->acm(1).sync_delay_set);
    }
}

// The processing from a configuration file on an opened system.
class AcmProcessing : public testsupport::SystemTest {
  protected:
    // Each call builds a fresh tree and emulator, so the loop below can reopen after closing. The
    // site text is nested under motherboard_1.fpga_module_ta1. info_ is zeroed so only site 0 is
    // filled, and setup_clk_mux_cfg_cac fills matrix_ from the file.
    void open_with(const vemu::UserCtrlOptions& o, const std::string& site_config) {
        vemu::Tree tree;
        system_ = vemu::build_system(tree, {});
        acm_ = add_ctrl(tree, 0, o);
        emu_ = std::make_unique<vemu::Emulator>(tree);
        port_ = emu_->start_tcp(0);
        ASSERT_EQ(open("system_configuration = { motherboard_1 = { fpga_module_ta1 = {" +
                       site_config + "}; }; };\n"),
                  E_VEXTREL_OK)
            << capture::text();
        std::memset(info_, 0, sizeof info_);
        ASSERT_EQ(vextrel_ctrl_get_info(h_, 0, 0, &info_[0][0]), E_VEXTREL_OK);
        ASSERT_EQ(setup_clk_mux_cfg_cac(h_, &matrix_), E_VEXTREL_OK);
    }
    int32_t process() { return process_clock_sync(h_, &matrix_, info_); }
    std::shared_ptr<vemu::UserCtrl::State> acm_;
    vextrel_clock_matrix matrix_{};
    vextrel_site_clock_info info_[1][VEXTREL_ACM_SITES];
};

const char* const kAcmSection =
    "acm = { clk_2 = { acm_clocks = 2; allow_additional_acm_clocks = 1; multiply = 8; "
    "local_clk_1 = { divide = 16; }; acm_clk_1 = { divide = 6; }; acm_clk_2 = { divide = 64; "
    "phase_x1000 = 90000; }; }; };";

// From kAcmSection, divider 6 writes 3, and divider 64 writes 32 with a phase word of 64 x 90000 /
// 360000 + 4 = 20. The delay of 6 reaches the control port register of board 0. The last sync
// event recorded on the board is {2, 1}.
TEST_F(AcmProcessing, ProgramsTheSectionAndStartsTheClock) {
    open_with(uses(0x04, 0x04), kAcmSection);
    capture::Scope log;
    ASSERT_EQ(process(), E_VEXTREL_OK) << capture::text();
    const vemu::UserCtrl::Acm a = acm_->acm(2);
    EXPECT_TRUE(a.locked);
    EXPECT_EQ(a.output_words.at(1026), 3);
    EXPECT_EQ(a.output_words.at(1028), 32);
    EXPECT_EQ(a.output_words.at(1029), 64 * 90000 / 360000 + 4);
    EXPECT_TRUE(said("Only 2 out of 5 ACM clocks are configured on motherboard_1.TA1.clk_2.\n"));
    // Divider 64 over multiplier 8 needs 2 x 8 - 10 extra cycles in the sync generator.
    EXPECT_EQ(matrix_.extra_sync_delay[0][2], 6);
    EXPECT_TRUE(said("Adding extra SYNC delay of 6 cycles to motherboard_1.sync_2.\n"));
    EXPECT_EQ(emu_->tree().regif_value(vemu::mb_addr(0, VEXTREL_PORT_CTRL), 25 + 4), 6u);
    const auto events = system_.boards[0]->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (vemu::SyncEvent{2, 1}));
}

// Every case fails with E_VEXTREL_CONFIG_WRONG_ENTRY. The cases are no ACM on the clock, an extra
// acm_f1 section, six clocks asked of a module with five, one clock without
// allow_additional_acm_clocks, and a negative count.
TEST_F(AcmProcessing, SectionsThatDoNotFitTheDesign) {
    struct Case {
        uint8_t acm;
        std::string config;
        const char* text;
    } cases[] = {
        {0x00, kAcmSection, "But there is no vextrel_acm module on motherboard_1.TA1.clk_2.\n"},
        {0x04, std::string(kAcmSection) + "acm_f1 = { clk_2 = { acm_clocks = 1; }; };",
         "Found section for ACM FPGA"},
        {0x04, "acm = { clk_2 = { acm_clocks = 6; multiply = 8; }; };",
         "Trying to configure 6 ACM clocks, but vextrel_acm module on\n"},
        {0x04, "acm = { clk_2 = { acm_clocks = 1; multiply = 8; acm_clk_1 = { divide = 8; }; }; };",
         "Use 'allow_additional_acm_clocks = 1' to convert this error into a warning.\n"},
        // a count that would size the output table is refused even where fewer are allowed
        {0x04,
         "acm = { clk_2 = { acm_clocks = -1; allow_additional_acm_clocks = 1; multiply = 8; }; };",
         "  Unexpected negative value in entry "
         "<system_configuration.motherboard_1.fpga_module_ta1.acm.clk_2.acm_clocks> of the "
         "configuration file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        open_with(uses(0x04, c.acm), c.config);
        capture::Scope log;
        EXPECT_EQ(process(), E_VEXTREL_CONFIG_WRONG_ENTRY);
        EXPECT_TRUE(said(c.text)) << capture::text();
        // Closing and dropping the emulator each time lets the next case open a new system.
        ASSERT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
        emu_.reset();
    }
}

}  // namespace

namespace {

// The description file places control interfaces and sets the cables of the chain.
TEST(ClockDescription, ControlInterfaceAndUnsettledCable) {
    // Two boards, with cable 0 unsettled and one control interface at 01-01 that uses clocks 1 and
    // 2, with an ACM of three outputs on clock 2. Board 1 takes clock 2 from board 0, and
    // synchronizing over the unsettled cable fails.
    const std::string file = ::testing::TempDir() + "clock_description.cfg";
    std::ofstream(file) << "system = { motherboards = 2; clk_rev = 2069; cable_delays_ns = [ 2.5 ];"
                           " unsettled_cables = [ 0 ]; };\n"
                           "modules = ( { address = \"01-01\"; type = \"vextrel_ctrl\"; "
                           "used_clocks = 0x06; acm_clocks = 0x04; acm_outputs = 3; } );\n";
    vemu::Tree tree = vemu::load_description(file);
    // The tree is built already, so the file can be deleted at once.
    std::remove(file.c_str());
    Boards s(tree, 2);
    vextrel_site_clock_info info;
    ASSERT_EQ(vextrel_ctrl_get_info(s.h(), 0, 0, &info), E_VEXTREL_OK);
    EXPECT_EQ(info.site_clock_state[1], VEXTREL_CLOCK_USED);
    EXPECT_EQ(info.site_clock_state[2], VEXTREL_CLOCK_USED_WITH_ACM);
    EXPECT_EQ(info.acm_outputs[2], 3);
    ASSERT_EQ(vextrel_acm_setup_clkmux(s.h(), 1, 2, VEXTREL_MUX_PREV_MB), E_VEXTREL_OK);
    capture::Scope log;
    EXPECT_NE(vextrel_acm_synchronize_mb2mb(s.h(), 0, 2), E_VEXTREL_OK);
}

}  // namespace
