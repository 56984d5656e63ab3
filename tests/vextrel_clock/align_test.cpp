// Clock alignment over chains of emulated motherboards: every hop ends at 8 cycles whatever the
// cables, and the alignment refuses or gives up within its bounds.
#include <gtest/gtest.h>

#include <string>

#include "clock_fixture.h"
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

// Copies the variant's board options with only the clock firmware revision replaced.
vemu::MotherboardOptions with_revision(MbVariant v, uint32_t clk_rev) {
    vemu::MotherboardOptions o = board(v);
    o.clk_rev = clk_rev;
    return o;
}

// Boards above `source` take clock k from their previous board, boards below it from their
// next one; every board runs the clock at `hz`.
void distribute(Chain& c, Boards& s, int count, int source, int clock, uint32_t hz) {
    // The source board runs the clock too but keeps its own multiplexer setting.
    for (int n = 0; n < count; ++n) {
        c.states[static_cast<size_t>(n)]->set_clock(clock, vemu::ClockRun::running, hz);
        if (n == source) continue;
        ASSERT_EQ(vextrel_acm_setup_clkmux(s.h(), n, clock,
                                           n > source ? VEXTREL_MUX_PREV_MB : VEXTREL_MUX_NEXT_MB),
                  E_VEXTREL_OK);
    }
}

// Chains of 2 to 8 boards of both variants, with the source at either end or inside, and a
// ClockChain per seed. Each board away from the source takes the clock from the neighbour nearer
// it. Example: source 1 of 3 gives hops 1 to 0 and 1 to 2, and each must measure 8 cycles of the
// clock.
TEST(Align, EveryHopOfAChainEndsAtEightCycles) {
    struct Case {
        int boards;
        MbVariant v;
        uint32_t clk_rev;
        int source, clock;
        uint32_t hz, seed;
    } cases[] = {
        {2, MbVariant::general, 2069, 0, 1, 125000000, 1},
        {2, MbVariant::slt4_r3, 0, 1, 6, 125000000, 2},
        {3, MbVariant::general, 368, 1, 2, 200000000, 3},
        {3, MbVariant::slt4_r3, 0, 1, 1, 100000000, 4},
        {4, MbVariant::general, 1825, 3, 7, 60000000, 5},
        {5, MbVariant::slt4_r3, 0, 2, 4, 150000000, 6},
        {6, MbVariant::general, 2069, 0, 0, 100000000, 7},
        {7, MbVariant::slt4_r3, 0, 6, 2, 220000000, 12},
        {7, MbVariant::general, 1746, 2, 6, 25000000, 13},
        {8, MbVariant::general, 368, 4, 5, 125000000, 8},
        {8, MbVariant::slt4_r3, 0, 3, 3, 125000000, 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.boards << " boards, seed " << k.seed);
        vemu::MotherboardOptions o = with_revision(k.v, k.clk_rev);
        o.clock_chain = std::make_shared<vemu::ClockChain>(k.seed);
        Chain c(k.boards, o);
        Boards s(c.tree, k.boards);
        distribute(c, s, k.boards, k.source, k.clock, k.hz);
        capture::Scope log;
        ASSERT_EQ(vextrel_acm_synchronize_mb2mb(s.h(), k.source, k.clock), E_VEXTREL_OK)
            << capture::text();
        for (int n = 0; n < k.boards; ++n) {
            if (n == k.source) continue;
            const int from = n > k.source ? n - 1 : n + 1;
            EXPECT_EQ(c.clocks().hop_cycles(from, n, k.clock, k.hz), 8) << from << " -> " << n;
        }
        // The sync multiplexers looped for training are back on their generators.
        for (int n = 0; n < k.boards; ++n) {
            // Only the general variant is checked: the register at offset 2 + clock of port CLK23
            // must read 2.
            if (k.v != MbVariant::general) continue;
            EXPECT_EQ(s.reg(n, VEXTREL_PORT_CLK23, 2 + static_cast<uint32_t>(k.clock)), 2u);
        }
    }
}

// 15 MHz is below the general range and 230 MHz above it. The SLT4-R3 variant refuses 21 MHz,
// which the general one accepts. Every case must leave the PLLs and the hop delay as they were.
TEST(Align, FrequencyOutOfRangeIsRefusedBeforeAnyChange) {
    struct Case {
        MbVariant v;
        uint32_t hz;
        int32_t status;
        const char* text;
    } cases[] = {
        {MbVariant::general, 15000000, E_VEXTREL_WRONG_CLOCKFREQUENCY,
         "MB[0].clock[2] has a frequency of 15000000 Hz (15.00 MHz) which is out of the range "
         "20000000 Hz ... 2220000000 Hz\n"},
        {MbVariant::general, 230000000, E_VEXTREL_WRONG_CLOCKFREQUENCY, "out of the range"},
        {MbVariant::slt4_r3, 21000000, E_VEXTREL_WRONG_CLOCKFREQUENCY,
         "Gen2 MB[0].clock[2] has a frequency of 21000000 Hz"},
        {MbVariant::general, 21000000, E_VEXTREL_OK,
         "Synchronizing MB[0].clock[2] at frequency "
         "21000000 Hz (21.00 MHz) with other "
         "motherboards.\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hz);
        vemu::MotherboardOptions o = with_revision(k.v, 2069);
        Chain c(2, o);
        Boards s(c.tree, 2);
        distribute(c, s, 2, 0, 2, k.hz);
        const auto before = c.clocks().hop_delay(0, 2, true);
        capture::Scope log;
        // Without a neighbour that takes the clock nothing is trained.
        if (k.status == E_VEXTREL_OK) {
            // Putting board 1 back on its generator leaves no neighbour to train, so the accepted
            // case also changes nothing.
            ASSERT_EQ(vextrel_acm_setup_clkmux(s.h(), 1, 2, VEXTREL_MUX_GENERATOR), E_VEXTREL_OK);
        }
        EXPECT_EQ(vextrel_acm_synchronize_mb2mb(s.h(), 0, 2), k.status);
        EXPECT_TRUE(said(k.text)) << capture::text();
        EXPECT_EQ(c.clocks().hop_cycles(0, 1, 2, k.hz), -1);  // PLLs untouched
        EXPECT_EQ(c.clocks().hop_delay(0, 2, true), before);
    }
}

TEST(Align, UnsettledCableEndsWithinBounds) {
    Chain c(2, with_revision(MbVariant::general, 2069));
    // Cable 0 gets 3.0 with its flag set, and synchronizing over it must end with a non-OK status,
    // not run on.
    c.clocks().set_cable(0, {3.0, true});
    Boards s(c.tree, 2);
    distribute(c, s, 2, 0, 3, 125000000);
    capture::Scope log;
    EXPECT_NE(vextrel_acm_synchronize_mb2mb(s.h(), 0, 3), E_VEXTREL_OK);
}

TEST(Align, MismatchedFirmwareAfterTraining) {
    Chain c(2, with_revision(MbVariant::general, 2069));
    // Board 1 reports revision 1970 against 2069 on board 0, and the mismatch is refused with
    // E_VEXTREL_INVALID_VERSION.
    c.states[1]->options.clk_rev = 1970;
    Boards s(c.tree, 2);
    distribute(c, s, 2, 0, 1, 125000000);
    capture::Scope log;
    EXPECT_EQ(vextrel_acm_synchronize_mb2mb(s.h(), 0, 1), E_VEXTREL_INVALID_VERSION);
    EXPECT_TRUE(
        said("Multi-motherboard clock distribution is only supported if all motherboards "
             "have the same firmware. 2069 \n"));
}

TEST(Align, CorrectionTable) {
    // Works on a bare handle with no emulator. At revision 2314 on SLT4-R3, clock 1 from 0 to 1
    // gives 11, and clock 3 from 1 to 0 gives 10. A board paired with itself is an internal error.
    // Revision 409 on CLK01 and CLK23 gives E_VEXTREL_INVALID_VERSION, with a message naming
    // CLK01.
    vextrel_handle h{};
    h.mb_count = 2;
    for (auto& mb : h.mb) mb.clk01_rev = mb.clk23_rev = mb.clk45_rev = mb.clk67_rev = 2314;
    h.mb[0].type = h.mb[1].type = VEXTREL_MB_SLT4_R3;
    int32_t c = 0;
    ASSERT_EQ(vextrel_mb2mb_correction(&h, 0, 1, 1, &c), E_VEXTREL_OK);
    EXPECT_EQ(c, 11);
    ASSERT_EQ(vextrel_mb2mb_correction(&h, 1, 0, 3, &c), E_VEXTREL_OK);
    EXPECT_EQ(c, 10);
    capture::Scope log;
    EXPECT_EQ(vextrel_mb2mb_correction(&h, 1, 1, 3, &c), E_VEXTREL_INTERNAL_ERROR);
    for (auto& mb : h.mb) mb.clk01_rev = mb.clk23_rev = 409;
    EXPECT_EQ(vextrel_mb2mb_correction(&h, 0, 1, 3, &c), E_VEXTREL_INVALID_VERSION);
    EXPECT_TRUE(said("Unsupported CLK01 revision 409\n"));
}

// Returns the most frequent value and its count. With no repeat, as in {5, 6, 7}, the first value
// wins with count 1; {6, 5, 5} gives 5 twice.
TEST(Align, Vote) {
    struct Case {
        int32_t v[3];
        int32_t value, count;
    } cases[] = {{{5, 6, 5}, 5, 2}, {{5, 6, 7}, 5, 1}, {{6, 5, 5}, 5, 2}, {{4, 4, 4}, 4, 3}};
    for (const Case& k : cases) {
        int32_t n = 0;
        EXPECT_EQ(vextrel_most_frequent(k.v, 3, &n), k.value);
        EXPECT_EQ(n, k.count);
    }
}

}  // namespace
