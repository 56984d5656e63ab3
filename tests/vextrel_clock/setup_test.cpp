// The clock set-up of whole emulated systems from their configuration files.
#include <gtest/gtest.h>

#include <string>

#include "emu/clock_models.h"
#include "support/system_fixture.h"
#include "vextrel/clock.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/clock_setup.h"

namespace {

using testsupport::contains;
using vemu::MbVariant;

// "system_configuration" with one group per motherboard (numbered from 1).
std::string boards(std::initializer_list<std::string> groups) {
    std::string text = "system_configuration = {\n";
    int n = 1;
    // The post-increment numbers the groups from 1: two groups give motherboard_1 and
    // motherboard_2.
    for (const std::string& g : groups)
        text += "  motherboard_" + std::to_string(n++) + " = {" + g + "};\n";
    return text + "};\n";
}

std::string clocks(const std::string& settings) {
    return "clock_configuration = {" + settings + "};";
}

// Each test opens an emulated system through open_system and then runs the clock set-up, which
// fills matrix_ with the source chosen for each board and clock.
class ClockSetup : public testsupport::SystemTest {
  protected:
    void open_system(int count, MbVariant v, const std::string& config, uint32_t clk_rev = 0) {
        vemu::SystemOptions o;
        o.motherboards = count;
        o.board.variant = v;
        o.board.clk_rev = clk_rev;
        serve(o);
        ASSERT_EQ(open(config), E_VEXTREL_OK) << capture::text();
        // The open's lock release gets no answer: let it land before a test counts messages.
        if (system_.lock) {
            ASSERT_TRUE(lock_released());
        }
    }
    // Step 0 runs the whole set-up. Other steps, such as VEXTREL_UP_STEP_CAC, are passed through
    // unchanged.
    int32_t setup(int32_t step = 0) { return setup_clock_sync(h_, step, &matrix_); }
    vextrel_clock_matrix matrix_{};
};

// Each case serves a new system, runs the set-up, then closes the handle so the next case can open
// again on the same fixture.
TEST_F(ClockSetup, ConfigurationErrors) {
    struct Case {
        const char* name;
        int boards;
        std::string config;
        int32_t status;
        const char* text;
    } cases[] = {
        {"previous of the first", 1, boards({clocks("clk_3 = { source = \"PREV_MB\"; };")}),
         E_VEXTREL_CONFIG_WRONG_ENTRY, "Cannot select previous motherboard on MB_1\n"},
        {"next of the last", 2, boards({"", clocks("clk_1 = { source = \"NEXT_MB\"; };")}),
         E_VEXTREL_CONFIG_WRONG_ENTRY, "Cannot select next motherboard on last MB\n"},
        {"missing multiply", 1, boards({clocks("clk_2 = { source = \"125MHz\"; divide = 2; };")}),
         E_VEXTREL_INTERNAL_ERROR,
         "config file entry "
         "<system_configuration.motherboard_1.clock_configuration.clk_2.multiply> not found\n"},
        {"unknown source", 1, boards({clocks("clk_4 = { source = \"126MHz\"; };")}),
         E_VEXTREL_INTERNAL_ERROR, "invalid clock source string '126MHz' for <"},
        {"source not a text", 1, boards({clocks("clk_4 = { source = 5; };")}),
         E_VEXTREL_INTERNAL_ERROR, "CRITICAL ERROR: "},
        {"local oscillator unmultiplied", 1, boards({clocks("clk_2 = { source = \"LOCAL\"; };")}),
         E_VEXTREL_WRONG_PARAMETER,
         "Failed to setup clock generator for clk_2 on motherboard_1: E_VEXTREL_WRONG_PARAMETER"},
        {"bad strobe", 1,
         boards({"sync_configuration = { sync_2 = { source = \"GENERATOR\"; strobe1_source = "
                 "\"EXT_9\"; }; };"}),
         E_VEXTREL_INTERNAL_ERROR, "invalid sync strobe source string 'EXT_9' for <"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_system(c.boards, MbVariant::general, c.config);
        capture::Scope log;
        EXPECT_EQ(setup(), c.status);
        EXPECT_TRUE(contains(capture::text(), c.text)) << capture::text();
        EXPECT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
    }
}

// clk_2 of these boards runs at a fixed 125000 kHz. Ratios of one (1/1, 2/2) are accepted and 1/2
// is refused as a configuration entry. Dividers 0 and -5 fail the divider range check first.
TEST_F(ClockSetup, Slt1ClocksHaveFixedFrequencies) {
    const char* const fixed =
        "Motherboards of type 'SLT1-R1' and 'SLT1-R2' provide on clk_2 a fixed frequency of "
        "125000 kHz\n";
    struct Case {
        int multiply, divide;
        int32_t status;
        const char* text;
    } cases[] = {
        {1, 1, E_VEXTREL_OK, nullptr},
        {2, 2, E_VEXTREL_OK, nullptr},
        {1, 2, E_VEXTREL_CONFIG_WRONG_ENTRY, fixed},
        // refused before it divides anything
        {1, 0, E_VEXTREL_WRONG_PARAMETER,
         "Clock #2 has an illegal divider value of 0. Supported range is 1 to 128\n"},
        {1, -5, E_VEXTREL_WRONG_PARAMETER, "Clock #2 has an illegal divider value of -5."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divide);
        open_system(1, MbVariant::slt1,
                    boards({clocks(
                        "clk_2 = { source = \"125MHz\"; multiply = " + std::to_string(c.multiply) +
                        "; divide = " + std::to_string(c.divide) + "; };")}));
        capture::Scope log;
        EXPECT_EQ(setup(), c.status) << capture::text();
        // This compares pointers: only the 1/2 case stores the fixed pointer, so the
        // fixed-frequency message must appear in that case and in no other.
        EXPECT_EQ(contains(capture::text(), fixed), c.text == fixed);
        if (c.text) {
            EXPECT_TRUE(contains(capture::text(), c.text)) << capture::text();
        }
        EXPECT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
    }
}

// ext_out_1 and ext_out_2 are expected in controller registers 2 and 1. clk_5 at 18.432 MHz × 40 /
// 6 = 122.88 MHz is measured within 200 kHz, and sync 5 from the generator leaves event 0x8000 | 5
// << 4 last.
TEST_F(ClockSetup, SecondGenerationExternalOutputsAndGenerators) {
    open_system(1, MbVariant::slt4_r3,
                boards({clocks("ext_out_1 = \"clk_5\"; ext_out_2 = \"disable\"; clk_5 = { source "
                               "= \"18MHz\"; multiply = 40; divide = 6; };") +
                        "sync_configuration = { sync_5 = { source = \"GENERATOR\"; "
                        "strobe2_source = \"EXT_1\"; event_pause = 100; }; };"}));
    ASSERT_EQ(setup(), E_VEXTREL_OK) << capture::text();
    const auto ctrl = vemu::mb_addr(0, VEXTREL_PORT_CTRL);
    EXPECT_EQ(emu_->tree().regif_value(ctrl, 2), 0x0200u);
    EXPECT_EQ(emu_->tree().regif_value(ctrl, 1), 0x0050u);
    EXPECT_EQ(matrix_.source[0][5], VEXTREL_MUX_GENERATOR);
    uint32_t hz = 0;
    ASSERT_EQ(vextrel_acm_measure_clock(h_, 0, 5, &hz), E_VEXTREL_OK);
    EXPECT_NEAR(hz, 122880000u, 200000u);
    const auto events = system_.boards[0]->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().clock, 5);
    EXPECT_EQ(events.back().code, 0x8000 | 5 << 4);
}

// The variable must be set before the open, because the open checks the clock FPGA revision 2069.
TEST_F(ClockSetup, ChainAlignsTheSharedClockOnce) {
    // The emulated clock FPGAs report a revision the open does not list but the alignment knows.
    setenv("LIBVEXTREL_IGNORE_REVISIONS", "1", 1);
    open_system(3, MbVariant::general,
                boards({clocks("clk_1 = { source = \"NEXT_MB\"; };"),
                        clocks("clk_1 = { source = \"125MHz\"; multiply = 8; divide = 10; };"),
                        clocks("clk_1 = { source = \"PREV_MB\"; };")}),
                2069);
    // Clock 1 runs at 100 MHz on every board so the alignment has a clock to measure.
    for (auto& b : system_.boards) b->set_clock(1, vemu::ClockRun::running, 100000000);
    capture::Scope log;
    ASSERT_EQ(setup(), E_VEXTREL_OK) << capture::text();
    const int32_t want[3] = {VEXTREL_MUX_NEXT_MB, VEXTREL_MUX_GENERATOR, VEXTREL_MUX_PREV_MB};
    for (int n = 0; n < 3; ++n) EXPECT_EQ(matrix_.source[n][1], want[n]);
    const std::string text = capture::text();
    const std::string line = "Synchronizing MB[1].clock[1] at frequency";
    // When find and rfind agree, the line occurs at most once; the next check makes sure it occurs
    // at all.
    EXPECT_EQ(text.find(line), text.rfind(line));
    ASSERT_NE(text.find(line), std::string::npos) << text;
    auto& chain = *system_.boards[0]->clocks;
    EXPECT_EQ(chain.hop_cycles(1, 0, 1, 100000000), 8);
    EXPECT_EQ(chain.hop_cycles(1, 2, 1, 100000000), 8);
}

// The cac step must not touch the hardware, yet it fills the matrix from the text.
// setup_clk_mux_cfg_cac must give the same sources, including GENERATOR for clk_2 of the second
// board, which the text never names.
TEST_F(ClockSetup, EvaluationStepTouchesNoHardware) {
    const std::string config =
        boards({clocks("clk_1 = { source = \"NEXT_MB\"; }; clk_3 = { source = \"TA3_SRC_CLK_2\"; "
                       "};"),
                clocks("clk_1 = { source = \"125MHz\"; multiply = 8; divide = 10; }; clk_6 = { "
                       "source = \"DIRECT_FROM_CLOCKGEN\"; };") +
                    "sync_configuration = { sync_0 = { source = \"PREV_MB\"; }; };"});
    open_system(2, MbVariant::general, config);
    const size_t before = emu_->received().size();
    capture::Scope log;
    ASSERT_EQ(setup(VEXTREL_UP_STEP_CAC), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(emu_->received().size(), before);
    EXPECT_TRUE(contains(capture::text(),
                         "Skipping motherboard clock synchronization because "
                         "'vextrel_up' is running with step == cac\n"));
    vextrel_clock_matrix only_sources{};
    ASSERT_EQ(setup_clk_mux_cfg_cac(h_, &only_sources), E_VEXTREL_OK);
    for (vextrel_clock_matrix* m : {&matrix_, &only_sources}) {
        EXPECT_EQ(m->source[0][1], VEXTREL_MUX_NEXT_MB);
        EXPECT_EQ(m->source[0][3], VEXTREL_MUX_USER_FPGA_3);
        EXPECT_EQ(m->source[1][6], VEXTREL_MUX_DIRECT);
        EXPECT_EQ(m->source[1][2], VEXTREL_MUX_GENERATOR);
    }
    // The second count shows that the source-only evaluation made no register access either.
    EXPECT_EQ(emu_->received().size(), before);
}

}  // namespace
