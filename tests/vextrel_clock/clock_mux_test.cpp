// Clock and sync multiplexers, sync generators and masked sync events on both generations.
#include <gtest/gtest.h>

#include <string>

#include "clock_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"

namespace {

using clocktest::board;
using clocktest::Boards;
using clocktest::Chain;
using clocktest::said;
using vemu::MbVariant;

// A clock source on the first generation is written to two clock FPGAs: clock 4's entry (register
// 2 + 4) gets 3 on CLK01 and 1 on CLK45. Sync 6 from the next board writes CLK23 register 2 + 6
// and CLK45 register 10 + 6.
TEST(ClockMux, FirstGenerationWritesBothValues) {
    Chain c(1, board(MbVariant::general));
    Boards s(c.tree, 1);
    ASSERT_EQ(vextrel_acm_setup_clkmux(s.h(), 0, 4, VEXTREL_MUX_USER_FPGA_3), E_VEXTREL_OK);
    EXPECT_EQ(s.reg(0, VEXTREL_PORT_CLK01, 2 + 4), 3u);
    EXPECT_EQ(s.reg(0, VEXTREL_PORT_CLK45, 2 + 4), 1u);
    ASSERT_EQ(vextrel_acm_setup_syncmux(s.h(), 0, 6, VEXTREL_MUX_NEXT_MB), E_VEXTREL_OK);
    EXPECT_EQ(s.reg(0, VEXTREL_PORT_CLK23, 2 + 6), 1u);
    EXPECT_EQ(s.reg(0, VEXTREL_PORT_CLK45, 10 + 6), 0u);
}

// Every refusal below happens before any register access, so the count taken once must still match
// at the end. These include clock 8, clock source 4, the direct source for a sync (reported as 5),
// sync 9 and board 1.
TEST(ClockMux, BadArgumentsAreRefusedBeforeAnyWrite) {
    Chain c(1, board(MbVariant::general));
    Boards s(c.tree, 1);
    capture::Scope log;
    const size_t before = s.accesses();
    EXPECT_EQ(vextrel_acm_setup_clkmux(s.h(), 0, 8, 2), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("Invalid clock #8\n"));
    EXPECT_EQ(vextrel_acm_setup_clkmux(s.h(), 0, 1, 4), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("Illegal clock source: 4\n"));
    EXPECT_EQ(vextrel_acm_setup_syncmux(s.h(), 0, 1, VEXTREL_MUX_DIRECT),
              E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("Illegal sync source: 5\n"));
    EXPECT_EQ(vextrel_acm_setup_syncmux(s.h(), 0, 9, 2), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("Invalid sync #9\n"));
    EXPECT_EQ(vextrel_acm_setup_clkmux(s.h(), 1, 1, 2), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(s.accesses(), before);
}

// The second generation stores each source so that the get calls return the same code.
TEST(ClockMux, SecondGenerationCrossbarsReadBack) {
    Chain c(1, board(MbVariant::slt4_r3));
    Boards s(c.tree, 1);
    const int codes[] = {VEXTREL_MUX_PREV_MB, VEXTREL_MUX_NEXT_MB, VEXTREL_MUX_GENERATOR,
                         VEXTREL_MUX_USER_FPGA_1, VEXTREL_MUX_USER_FPGA_3};
    for (int code : codes) {
        SCOPED_TRACE(code);
        // The clock and sync numbers come from the code modulo 7, which spreads the round trip
        // over several positions in 1 to 7 rather than one.
        const int clock = 1 + code % 7, sync = 7 - code % 7;
        ASSERT_EQ(vextrel_acm_setup_clkmux(s.h(), 0, clock, code), E_VEXTREL_OK);
        ASSERT_EQ(vextrel_acm_setup_syncmux(s.h(), 0, sync, code), E_VEXTREL_OK);
        int32_t got = -1;
        ASSERT_EQ(vextrel_acm_get_clkmux(s.h(), 0, clock, &got), E_VEXTREL_OK);
        EXPECT_EQ(got, code);
        ASSERT_EQ(vextrel_acm_get_syncmux(s.h(), 0, sync, &got), E_VEXTREL_OK);
        EXPECT_EQ(got, code);
    }
    // "Directly from the generator" is set, but reads back as no known source.
    ASSERT_EQ(vextrel_acm_setup_clkmux(s.h(), 0, 2, VEXTREL_MUX_DIRECT), E_VEXTREL_OK);
    // A source that reads back as unknown leaves the call with E_VEXTREL_WRONG_PARAMETER and logs
    // it as source 5.
    capture::Scope log;
    int32_t got = -1;
    EXPECT_EQ(vextrel_acm_get_clkmux(s.h(), 0, 2, &got), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("Illegal clock source: 5\n"));
}

// The crossbars are set through the crosspoint operations themselves: in simulation their skip
// line comes under the crosspoint switches' debug group, located at the crosspoint operation.
TEST(ClockMux, SecondGenerationCrossbarsThroughTheCrosspointOperations) {
    // The simulation flag makes the crosspoint operations log a skip line instead of programming
    // the switch. The debug mask is restored before the assertion, so a failing call does not
    // leave later tests with a changed mask.
    Chain c(1, board(MbVariant::slt4_r3));
    Boards s(c.tree, 1);
    s.h()->simulation = 1;
    const uint32_t saved = vextrel_get_debug_mask();
    vextrel_set_debug_mask(VEXTREL_DEBUG_SYSTEM);
    capture::Scope log;
    const int32_t status = vextrel_acm_setup_clkmux(s.h(), 0, 3, VEXTREL_MUX_NEXT_MB);
    vextrel_set_debug_mask(saved);
    ASSERT_EQ(status, E_VEXTREL_OK) << capture::text();
    EXPECT_TRUE(said("i2c_sn65lvcp408_set_output_channel(): "));
    EXPECT_TRUE(said("  Skipping programming of sn65lvcp408 in simlation mode\n"));
    // The simulation's own mux register, written without acknowledgement: a read answers after.
    uint16_t mux = 0;
    // Register 66 + 3 of CLK01 is the simulation's mux register for clock 3, and it reads 1 after
    // the next-board source is set.
    ASSERT_EQ(quelt_regif_read_16(s.mb(0)->clk01, 66 + 3, 1, &mux), E_QUELT_OK);
    EXPECT_EQ(mux, 1);
}

// Generator parameters 1, 7 and 500 on sync 3 put the pause 500 in controller register 25 + 6 and
// record one event, 0x8005. Once sync 3 takes its source from the previous board, the generator
// call is refused.
TEST(SyncGenerator, FirstGenerationNeedsTheGenerator) {
    Chain c(1, board(MbVariant::general));
    Boards s(c.tree, 1);
    ASSERT_EQ(vextrel_acm_setup_syncgen(s.h(), 0, 3, 1, 7, 500), E_VEXTREL_OK);
    uint16_t pause = 0;  // read after the unacknowledged write has landed
    ASSERT_EQ(quelt_regif_read_16(s.mb(0)->ctrl, 25 + 6, 1, &pause), E_QUELT_OK);
    EXPECT_EQ(pause, 500u);
    const std::vector<vemu::SyncEvent> want = {{3, 0x8000 | 5}};
    EXPECT_EQ(c.states[0]->events(), want);  // strobe 2 above 3: no strobe
    ASSERT_EQ(vextrel_acm_setup_syncmux(s.h(), 0, 3, VEXTREL_MUX_PREV_MB), E_VEXTREL_OK);
    capture::Scope log;
    EXPECT_EQ(vextrel_acm_setup_syncgen(s.h(), 0, 3, 0, 1, 0), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("Sync #3 is not driven by CLKGEN on motherboard #0 (0)\n"));
}

// Masks must be 1 to 63, so 0 and 64 are refused. Arguments 1, 63 and 1 give the word 1 | 63 << 8
// | 0x4000 = 0x7F01.
TEST(SyncEventMask, MaskRangeAndWord) {
    Chain c(1, board(MbVariant::general));
    Boards s(c.tree, 1);
    capture::Scope log;
    EXPECT_EQ(vextrel_acm_sync_event_mask(s.h(), 0, 2, 1, 0, 0), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(vextrel_acm_sync_event_mask(s.h(), 0, 2, 1, 64, 0), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("Invalid mask 64\n"));
    ASSERT_EQ(vextrel_acm_sync_event_mask(s.h(), 0, 2, 1, 63, 1), E_VEXTREL_OK);
    // Holding clock 5 in reset makes the mask call fail with a clock-frequency error, and the
    // failed call adds no event, so exactly one event is expected.
    c.states[0]->set_clock(5, vemu::ClockRun::reset, 0);
    EXPECT_EQ(vextrel_acm_sync_event_mask(s.h(), 0, 5, 1, 1, 0), E_VEXTREL_WRONG_CLOCKFREQUENCY);
    const std::vector<vemu::SyncEvent> want = {{2, 1 | 63 << 8 | 0x4000}};
    EXPECT_EQ(c.states[0]->events(), want);
}

}  // namespace
