// Clock generators of both generations: counter arithmetic, the range checks that refuse a
// setting before any register is written, and programming that the emulated generators lock on.
#include <gtest/gtest.h>

#include <string>

#include "clock_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/clock.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/errors.h"
#include "vextrel/mmcm.h"

namespace {

using clocktest::board;
using clocktest::Boards;
using clocktest::Chain;
using clocktest::said;
using vemu::MbVariant;

// Each divider fills two 16-bit registers in place. 7 gives high time 7 / 2 = 3 and low time 3 + 1
// = 4 with the edge bit set because 7 is odd, so 0xF000 becomes 0x1000 | 3 << 6 | 4 = 0x10C4.
// Divider 1 leaves the first register as it was and sets only 0x40 in the second. Dividers 0 and
// 129 are refused, and the Scope opened just before makes the messages readable through said(),
// which needs the library's exact text.
TEST(MmcmArithmetic, DividerRegisterPair) {
    uint16_t first = 0xF000, second = 0xFFFF;
    ASSERT_EQ(vextrel_mmcm_divider_regs(7, &first, &second), E_QUELT_OK);
    EXPECT_EQ(first, 0x1000 | 3 << 6 | 4);  // bit 12 kept, high 3, low 4
    EXPECT_EQ(second, 0xF03F | 0x80);       // edge set, no-count and bits 8-11 cleared
    first = 0x1234, second = 0;
    ASSERT_EQ(vextrel_mmcm_divider_regs(1, &first, &second), E_QUELT_OK);
    EXPECT_EQ(first, 0x1234);
    EXPECT_EQ(second, 0x40);
    capture::Scope log;
    EXPECT_EQ(vextrel_mmcm_divider_regs(0, &first, &second), E_QUELT_WRONG_PARAMETER);
    EXPECT_TRUE(said("Division factor cannot be negative value of zero!\n"));
    EXPECT_EQ(vextrel_mmcm_divider_regs(129, &first, &second), E_QUELT_WRONG_PARAMETER);
    EXPECT_TRUE(said("Division factor cannot be greater then 128!\n"));
}

// Every divider against the register rule: 6-bit high time D / 2 and low time D / 2 + D mod 2
// (64 reads as 0 in its field), bit 12 kept, bits 13-15 cleared, edge D mod 2.
TEST(MmcmArithmetic, DividerRegisterPairForEveryDivider) {
    // Every divider from 1 to 128 is tried from all-zero and all-one registers, so bits that must
    // be kept and bits that must be cleared both show up.
    for (int d = 1; d <= 128; ++d) {
        for (const uint16_t start : {uint16_t{0x0000}, uint16_t{0xFFFF}}) {
            SCOPED_TRACE(std::to_string(d) + " from " + std::to_string(start));
            uint16_t first = start, second = start;
            ASSERT_EQ(vextrel_mmcm_divider_regs(d, &first, &second), E_QUELT_OK);
            EXPECT_EQ(second & 0xF03F, start & 0xF03F);  // bits 0-5 and 12-15 kept
            EXPECT_EQ(second & 0x0F00, 0);
            // Divider 1 takes a separate path: the first register is not touched and only the
            // no-count bit is set, whatever the start value.
            if (d == 1) {
                EXPECT_EQ(first, start);
                EXPECT_EQ(second & 0xC0, 0x40);  // no-count, no edge
                continue;
            }
            // Bit 7 carries the edge (d mod 2) and bit 6, the no-count bit, must be clear for
            // every divider above 1: 7 gives 0x80 and 10 gives 0.
            EXPECT_EQ(second & 0xC0, (d % 2) << 7);
            EXPECT_EQ(first & 0x1000, start & 0x1000);
            EXPECT_EQ(first & 0xE000, 0);
            // The fields are six bits wide, so 128 writes high and low as 64 % 64 = 0, and 127
            // writes high 63 and low 64 % 64 = 0.
            EXPECT_EQ(first >> 6 & 0x3F, d / 2 % 64);
            EXPECT_EQ(first & 0x3F, (d / 2 + d % 2) % 64);
        }
    }
}

// A duty of 50000 splits evenly (10 gives 5 and 5, 7 gives 3 and 4 with the edge). On divider 4
// the extreme duties 1000 and 99000 still leave at least one count in high and in low. Divider 1
// sets no_count and reports 1 and 1.
TEST(MmcmArithmetic, CountAndPhase) {
    struct Case {
        int divide, duty, high, low, edge, no_count;
    } cases[] = {{1, 50000, 1, 1, 0, 1},   {7, 50000, 3, 4, 1, 0}, {10, 50000, 5, 5, 0, 0},
                 {14, 51200, 7, 7, 0, 0},  {4, 1000, 1, 3, 0, 0},  {4, 99000, 3, 1, 1, 0},
                 {64, 50000, 32, 32, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divide);
        vextrel_mmcm_count k;
        vextrel_mmcm_count_calc(c.divide, c.duty, &k);
        EXPECT_EQ(k.high, c.high);
        EXPECT_EQ(k.low, c.low);
        EXPECT_EQ(k.edge, c.edge);
        EXPECT_EQ(k.no_count, c.no_count);
    }
    vextrel_mmcm_phase p;
    vextrel_mmcm_phase_calc(8, 90000, &p);  // a quarter of 8 VCO periods: 2 whole periods
    EXPECT_EQ(p.delay_time, 2);
    EXPECT_EQ(p.phase_mux, 0);
    vextrel_mmcm_phase_calc(8, -45000, &p);  // 315 degrees: 7 periods
    EXPECT_EQ(p.delay_time, 7);
    vextrel_mmcm_phase_calc(1, 45000, &p);  // an eighth of one period
    EXPECT_EQ(p.delay_time, 0);
    EXPECT_EQ(p.phase_mux, 1);
}

// The lock table answers only for multipliers 1 to 64 and gives -1 on either side of that range.
// The filter table is looked up with the bandwidth given as text.
TEST(MmcmArithmetic, TablesCoverMultipliersOneTo64) {
    EXPECT_EQ(vextrel_mmcm_lock_lookup(0), -1);
    EXPECT_EQ(vextrel_mmcm_lock_lookup(65), -1);
    EXPECT_EQ(vextrel_mmcm_filter_lookup(65, "HIGH"), -1);
    for (int m = 1; m <= 64; ++m) {
        EXPECT_GT(vextrel_mmcm_lock_lookup(m), 0);
        EXPECT_LT(vextrel_mmcm_lock_lookup(m), int64_t{1} << 40);
        EXPECT_LT(vextrel_mmcm_filter_lookup(m, "low"), 1024);
    }
    EXPECT_NE(vextrel_mmcm_filter_lookup(20, "LOW"), vextrel_mmcm_filter_lookup(20, "HIGH"));
    // Starting from all ones means the reserved bits checked below can only stay set if the call
    // keeps them.
    uint16_t regs[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    ASSERT_EQ(SetMMCMLockFilter(20, regs), E_QUELT_OK);
    EXPECT_EQ(regs[0] & 0xFC00, 0xFC00);  // reserved bits kept
    EXPECT_EQ(regs[3] & 0x66FF, 0x66FF);
    capture::Scope log;
    // SetMMCMLockFilter accepts a narrower range than the lookup tables: 1 is refused as below 2,
    // and 65 is refused too.
    EXPECT_EQ(SetMMCMLockFilter(1, regs), E_QUELT_WRONG_PARAMETER);
    EXPECT_TRUE(said("Multiply factor cannot be less then 2!\n"));
    EXPECT_EQ(SetMMCMLockFilter(65, regs), E_QUELT_WRONG_PARAMETER);
}

// 20 MHz from 100 MHz needs no delay, 3 MHz needs 24, and 3 kHz against 200 MHz is beyond what the
// generator can make up for.
TEST(MmcmArithmetic, SyncGeneratorDelay) {
    EXPECT_EQ(vextrel_acm_syncgen_delay(100000000, 20000000), 0);
    EXPECT_EQ(vextrel_acm_syncgen_delay(100000000, 3000000), 24);
    capture::Scope log;
    EXPECT_EQ(vextrel_acm_syncgen_delay(200000000, 3000), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(said("SYNC generator cannot compensate"));
}

// The VCO is the reference times the multiplier: 10 × 125 MHz = 1250 MHz is above 1200, and 30 ×
// 18.432 MHz = 552.96 MHz is below 600. The multiplier must be 5 to 64, the divider 1 to 128, the
// clock 1 to 7, and a source ID of 7 is refused.
TEST(SetupClkgen, OutOfRangeSettingsAreRefusedBeforeAnyWrite) {
    struct Case {
        int clock, source, multiply, divide;
        const char* text;
    } cases[] = {
        {2, 0, 4, 10,
         "Clock #2 has an illegal multiplier value of 4. Supported range is 5 to 64\n"},
        {2, 0, 65, 10, "illegal multiplier value of 65"},
        {2, 0, 10, 10,
         "Clock #2 has a VCO clock frequency of 1250.00 MHz. Supported range is "
         "600....1200 MHz.\n"},
        {3, 1, 30, 1, "VCO clock frequency of 552.96 MHz"},
        {3, 2, 10, 0, "Clock #3 has an illegal divider value of 0. Supported range is 1 to 128\n"},
        {3, 2, 10, 129, "illegal divider value of 129"},
        {0, 0, 8, 10, "Clock #0 cannot be configured!\n"},
        {8, 0, 8, 10, "Clock #8 cannot be configured!\n"},
        {4, 7, 8, 10, "Clock #4 has an illegal source ID 7\n"},
    };
    // The same table runs on both generations, so each check must come before anything that is
    // specific to one generation.
    for (MbVariant v : {MbVariant::general, MbVariant::slt4_r3}) {
        Chain c(1, board(v));
        Boards s(c.tree, 1);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.text);
            capture::Scope log;
            // The count is taken again for each case, so a write made by any single refused case
            // shows up in that case.
            const size_t before = s.accesses();
            EXPECT_EQ(vextrel_acm_setup_clkgen(s.h(), 0, k.clock, k.source, k.multiply, k.divide, 0,
                                               50000),
                      E_VEXTREL_WRONG_PARAMETER);
            EXPECT_TRUE(said(k.text)) << capture::text();
            EXPECT_EQ(s.accesses(), before);
        }
    }
    Chain c(1, board(MbVariant::general));
    Boards s(c.tree, 1);
    // Board index 1 on a one-board chain and a null handle both fail as a missing handle.
    EXPECT_EQ(vextrel_acm_setup_clkgen(s.h(), 1, 2, 0, 8, 10, 0, 50000), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(vextrel_acm_setup_clkgen(nullptr, 0, 2, 0, 8, 10, 0, 50000),
              E_VEXTREL_MISSING_HANDLE);
}

// Each generation programs its generator its own way; the emulated generator locks only on a
// complete, valid sequence, and the board clock then measures what was asked for.
TEST(SetupClkgen, ProgrammedGeneratorLocksAtTheAskedFrequency) {
    // 125 MHz × 8 / 10 = 100 MHz, 18.432 MHz × 40 / 6 = 122.88 MHz and 125 MHz × 8 / 128 = 7812500
    // Hz. On slt4_r3, source 2 at 15 / 6 makes 150 MHz.
    struct Case {
        MbVariant v;
        int clock, source, multiply, divide;
        uint32_t hz;
    } cases[] = {{MbVariant::general, 3, 0, 8, 10, 100000000},
                 {MbVariant::general, 6, 1, 40, 6, 122880000},
                 {MbVariant::slt4_r3, 3, 0, 8, 10, 100000000},
                 {MbVariant::slt4_r3, 7, 2, 15, 6, 150000000},
                 // the largest divider: both times of 64 written as 0
                 {MbVariant::slt4_r3, 2, 0, 8, 128, 7812500}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.clock);
        Chain c(1, board(k.v));
        // Switching the clock off first means the measurement below can only report what the new
        // programming produced.
        c.states[0]->set_clock(k.clock, vemu::ClockRun::off, 0);
        Boards s(c.tree, 1);
        capture::Scope log;
        ASSERT_EQ(
            vextrel_acm_setup_clkgen(s.h(), 0, k.clock, k.source, k.multiply, k.divide, 0, 50000),
            E_VEXTREL_OK)
            << capture::text();
        EXPECT_TRUE(said("generated clock frequency of clk_" + std::to_string(k.clock) + " is " +
                         std::to_string(k.hz) + " Hz"));
        uint32_t hz = 0;
        ASSERT_EQ(vextrel_acm_measure_clock(s.h(), 0, k.clock, &hz), E_VEXTREL_OK);
        // Measurement may differ from the requested frequency by 0.1 percent.
        EXPECT_NEAR(hz, k.hz, k.hz / 1000);
    }
}

// Sources 3 to 6 select EXT_CLK #0 to #3: source 4 records input 1, and 50 MHz × 20 / 10 gives
// exactly 100 MHz. Source 6 selects input #3, which has no signal, and source 3 selects input #0.
TEST(SetupClkgen, ExternalReference) {
    vemu::MotherboardOptions o = board(MbVariant::general);
    o.ext_clock_hz = {0, 50000000, 0, 0};
    Chain c(1, o);
    Boards s(c.tree, 1);
    capture::Scope log;
    ASSERT_EQ(vextrel_acm_setup_clkgen(s.h(), 0, 2, 4, 20, 10, 0, 50000), E_VEXTREL_OK);
    EXPECT_EQ(s.mb(0)->extclk_of_clock[2], 1);
    uint32_t hz = 0;
    ASSERT_EQ(vextrel_acm_measure_clock(s.h(), 0, 2, &hz), E_VEXTREL_OK);
    EXPECT_EQ(hz, 100000000u);
    // A first-generation counter without a signal runs to full scale (each measurement counts
    // all four inputs, twice).
    c.states[0]->script_counts(std::vector<uint16_t>(8, 0xFFFF));
    // The scripted full-scale counts make EXT_CLK #3 read as silent, so the setup stops with a
    // clock-frequency error.
    EXPECT_EQ(vextrel_acm_setup_clkgen(s.h(), 0, 2, 6, 20, 10, 0, 50000),
              E_VEXTREL_WRONG_CLOCKFREQUENCY);
    EXPECT_TRUE(
        said("No clock on EXT_CLK #3 detected. Please check cable connection and I/O "
             "standard.\n"));
    // A reference outside 10..400 MHz is refused with the input's number.
    o.ext_clock_hz = {5000000, 0, 0, 0};
    // A new chain is built because the options, now with a 5 MHz input 0, only take effect when a
    // chain is constructed.
    Chain slow(1, o);
    Boards t(slow.tree, 1);
    EXPECT_EQ(vextrel_acm_setup_clkgen(t.h(), 0, 2, 3, 20, 10, 0, 50000),
              E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(
        said("EXT_CLK #0 frequency of 5.00 MHz is unsupported. Supported range is "
             "10...400 MHz\n"));
}

// Bit 5 of the never-lock mask stops clock 5 of board 0 from locking. The call returns
// E_QUELT_TIMEOUT and logs both the reset message and the lock message.
TEST(SetupClkgen, SecondGenerationGeneratorThatNeverLocksFailsWithinBounds) {
    Chain c(1, board(MbVariant::slt4_r3));
    c.clocks().set_never_locks(0, 1u << 5);
    Boards s(c.tree, 1);
    capture::Scope log;
    EXPECT_EQ(vextrel_acm_setup_clkgen(s.h(), 0, 5, 0, 8, 10, 0, 50000), E_QUELT_TIMEOUT);
    EXPECT_TRUE(said("Could not reset clock 5. Locked signal not detected!\n"));
    EXPECT_TRUE(said("MMCM Reset of clock 5 went wrong!\n"));
}

// A first-generation generator is waited for where its lock can be read: the controller reports
// clock states (revisions above 461), or the clock multiplexer takes the generator so that its
// clock is measured. Elsewhere the call ends with the sequence written, however it fares.
TEST(SetupClkgen, FirstGenerationLockWaitWhereTheLockCanBeRead) {
    // Only two settings make the call wait for the lock: controller revision 462, or a mux set to
    // 2 (the board's own generator). With revision 461 and the mux elsewhere, even a generator
    // that never locks returns OK.
    struct Case {
        const char* name;
        uint32_t ctrl_rev;
        uint16_t mux;  // clock FPGA 01 setting of the clock: 2 its own generator, 0 previous board
        bool never_locks;
        int32_t status;
    } cases[] = {
        {"old controller, mux elsewhere, locks", 461, 0, false, E_VEXTREL_OK},
        {"old controller, mux elsewhere, never locks", 461, 0, true, E_VEXTREL_OK},
        {"old controller, own generator, never locks", 461, 2, true, E_QUELT_TIMEOUT},
        {"controller reports states, never locks", 462, 0, true, E_QUELT_TIMEOUT},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        vemu::MotherboardOptions o = board(MbVariant::general);
        o.ctrl_rev = k.ctrl_rev;
        Chain c(1, o);
        if (k.never_locks) c.clocks().set_never_locks(0, 1u << 3);
        Boards s(c.tree, 1);
        // Register 2 + 3 of clock FPGA 01 holds the mux setting of clock 3. It is written before
        // the setup so the setup reads the case's value.
        ASSERT_EQ(quelt_regif_write_16(s.mb(0)->clk01, 2 + 3, 1, &k.mux), E_QUELT_OK);
        capture::Scope log;
        EXPECT_EQ(vextrel_acm_setup_clkgen(s.h(), 0, 3, 0, 8, 10, 0, 50000), k.status)
            << capture::text();
        // The lock message must appear exactly when the call times out, never in the OK cases.
        EXPECT_EQ(said("Clock generator 3 of motherboard_1 did not lock\n"),
                  k.status == E_QUELT_TIMEOUT);
    }
}

// ConfigureMBClock refuses clock 0 outright. The default setting of clock 4 is expected near
// 18.432 MHz × 55 / 10 = 101.376 MHz, within 100 kHz.
TEST(SetupClkgen, FixedClockZero) {
    Chain c(1, board(MbVariant::slt4_r3));
    Boards s(c.tree, 1);
    capture::Scope log;
    EXPECT_EQ(ConfigureMBClock(8, 10, 0, s.mb(0)->axi), E_QUELT_WRONG_PARAMETER);
    EXPECT_TRUE(said("Clock 0 is fixed to 100 MHz and cannot be programmed!\n"));
    ASSERT_EQ(vextrel_acm_default_clkgen(s.h(), 0, 4), E_VEXTREL_OK);
    uint32_t hz = 0;
    ASSERT_EQ(vextrel_acm_measure_clock(s.h(), 0, 4, &hz), E_VEXTREL_OK);
    EXPECT_NEAR(hz, 18432000u * 55 / 10, 100000);
}

}  // namespace
