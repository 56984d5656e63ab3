// Frequency measurement: counts to Hz on each board generation, the stability rule and its
// bound, counters that never finish, and the external clock inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "ctrl_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/clock.h"
#include "vextrel/errors.h"

namespace {

using ctrltest::OneBoard;
using ctrltest::System;
using ctrltest::variant;
using vemu::ClockRun;
using vemu::MbVariant;

// Two counts agree when they differ by at most 1% of the second count, bound included. 1010
// against 1000 differs by exactly 10 and agrees. 1011 against 1000 differs by 11 and does not. A
// zero second count allows no difference at all, so only 0 against 0 agrees.
TEST(MeasureCounts, AgreementWithinOnePercentOfTheSecond) {
    struct Case {
        uint32_t first, second;
        int agree;
    } cases[] = {{1000, 1009, 1}, {1000, 1011, 0}, {1011, 1000, 0}, {1010, 1000, 1},
                 {0, 0, 1},       {5, 0, 0},       {0, 5, 0},       {65535, 65535, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(vextrel_measure_counts_agree(c.first, c.second), c.agree)
            << c.first << " vs " << c.second;
}

// The hz column is what the emulated clock runs at. The measured column is that rate rounded down
// to the counter's step. The step is 10000 Hz normally, so 33333333 reads as count 3333 and gives
// 33330000. With simulation set the step is 100000 Hz, so 345678 reads as count 3 and gives
// 300000. A clock that is off measures 0.
TEST(MeasureClock, CountsBecomeHertzOnEachGeneration) {
    struct Case {
        MbVariant v;
        int simulation;
        int clock;
        ClockRun run;
        uint32_t hz;        // what the board's clock runs at
        uint32_t measured;  // what the counter can tell of it
    } cases[] = {
        {MbVariant::general, 0, 0, ClockRun::running, 100000000, 100000000},
        {MbVariant::general, 0, 3, ClockRun::running, 125000000, 125000000},
        {MbVariant::general, 0, 5, ClockRun::running, 33333333, 33330000},
        {MbVariant::general, 0, 6, ClockRun::running, 25000000, 25000000},
        {MbVariant::general, 0, 7, ClockRun::off, 25000000, 0},
        {MbVariant::general, 1, 3, ClockRun::running, 300000, 300000},
        {MbVariant::general, 1, 4, ClockRun::running, 345678, 300000},
        {MbVariant::slt4_r3, 0, 2, ClockRun::running, 156250000, 156250000},
        {MbVariant::slt4_r3, 0, 7, ClockRun::running, 10000000, 10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << int(c.v) << " clock " << c.clock
                                        << " simulation " << c.simulation);
        OneBoard b(variant(c.v));
        b.state->set_clock(c.clock, c.run, c.hz);
        System s(b.tree, 1);
        s.h()->simulation = c.simulation;
        // Starting at 1 rather than 0 lets the off-clock case show that the call really wrote 0.
        uint32_t hz = 1;
        ASSERT_EQ(vextrel_acm_measure_clock(s.h(), 0, c.clock, &hz), E_VEXTREL_OK);
        EXPECT_EQ(hz, c.measured);
    }
}

// 50000 counts at the 100000 Hz simulation step is 5e9 Hz, which is above UINT32_MAX. The result
// must clamp to UINT32_MAX; plain wrapping would give 705032704 instead.
TEST(MeasureClock, HertzBeyond32BitsSaturate) {
    OneBoard b(variant(MbVariant::general));
    b.state->script_counts({50000});  // 5 GHz behind the simulation gate
    System s(b.tree, 1);
    s.h()->simulation = 1;
    uint32_t hz = 0;
    ASSERT_EQ(vextrel_acm_measure_clock(s.h(), 0, 1, &hz), E_VEXTREL_OK);
    EXPECT_EQ(hz, UINT32_MAX);
}

// The first pair, 1000 and 1011, disagrees, so a message is logged and a new pair is taken. The
// second pair, 1000 and 1009, agrees. The result comes from the second count of the agreeing pair:
// 1009 × 10000 = 10090000.
TEST(MeasureClock, UnstableCountsStartOverUntilTwoAgree) {
    OneBoard b(variant(MbVariant::general));
    b.state->script_counts({1000, 1011, 1000, 1009});
    System s(b.tree, 1);
    capture::Scope messages;
    uint32_t hz = 0;
    ASSERT_EQ(vextrel_acm_measure_clock(s.h(), 0, 1, &hz), E_VEXTREL_OK);
    EXPECT_EQ(hz, 10090000u);
    EXPECT_NE(capture::text().find("Clock #1 is unstable (1000 Hz or 1011 Hz). Retrying.\n"),
              std::string::npos);
}

// Every round reads a 1000 and a 2000, which never agree. The empty script afterwards shows that
// all VEXTREL_MEASURE_ROUNDS pairs were read before the timeout.
TEST(MeasureClock, AClockThatNeverSettlesEndsWithTimeout) {
    OneBoard b(variant(MbVariant::general));
    std::vector<uint16_t> flapping;
    for (int i = 0; i < VEXTREL_MEASURE_ROUNDS; ++i) flapping.insert(flapping.end(), {1000, 2000});
    b.state->script_counts(flapping);
    System s(b.tree, 1);
    uint32_t hz = 0;
    EXPECT_EQ(vextrel_acm_measure_clock(s.h(), 0, 2, &hz), E_VEXTREL_TIMEOUT);
    std::lock_guard lock(b.state->mu);
    EXPECT_TRUE(b.state->scripted_counts.empty());
}

TEST(MeasureClock, ACounterThatNeverFinishesEndsWithTimeout) {
    OneBoard b(variant(MbVariant::general));
    // The emulated counter never reports that it has finished. The measurement must still give up
    // and return on its own.
    b.state->set_gate_reads(-1);
    System s(b.tree, 1);
    uint32_t hz = 0;
    EXPECT_EQ(vextrel_acm_measure_clock(s.h(), 0, 2, &hz), E_VEXTREL_TIMEOUT);
}

// Clocks 8 and -1 are out of range, a null output is refused, motherboard 1 does not exist in a
// one-board system, and external input 4 is refused. The unchanged access count shows that every
// check runs before any register traffic.
TEST(MeasureClock, BadArgumentsAreRefusedBeforeAnyAccess) {
    OneBoard b(variant(MbVariant::general));
    System s(b.tree, 1);
    const size_t before = s.accesses();
    uint32_t hz = 0;
    EXPECT_EQ(vextrel_acm_measure_clock(s.h(), 0, 8, &hz), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(vextrel_acm_measure_clock(s.h(), 0, -1, &hz), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(vextrel_acm_measure_clock(s.h(), 0, 1, nullptr), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(vextrel_acm_measure_clock(s.h(), 1, 1, &hz), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(vextrel_acm_measure_extclk(s.h(), 0, 4, &hz), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(s.accesses(), before);
}

TEST(MeasureExtclk, FirstGenerationCountsTheInput) {
    vemu::MotherboardOptions o = variant(MbVariant::general);
    o.ext_clock_hz = {10000000, 0, 12500000, 0};
    OneBoard b(o);
    System s(b.tree, 1);
    uint32_t hz = 0;
    ASSERT_EQ(vextrel_acm_measure_extclk(s.h(), 0, 2, &hz), E_VEXTREL_OK);
    EXPECT_EQ(hz, 12500000u);
    ASSERT_EQ(vextrel_acm_measure_extclk(s.h(), 0, 1, &hz), E_VEXTREL_OK);
    EXPECT_EQ(hz, 0u);
}

// On this generation the input's rate is read from the clock generator that an internal clock
// feeds. It is rounded down to a multiple of 16000: 25000000 becomes 1562 × 16000 = 24992000.
TEST(MeasureExtclk, SecondGenerationReadsTheGeneratorItFeeds) {
    vemu::MotherboardOptions o = variant(MbVariant::slt4_r3);
    o.generator_input_hz[5] = 25000000;
    OneBoard b(o);
    System s(b.tree, 1);
    // Each of the eight internal clocks is set to 0xFF, so only clock 5 maps to an external input,
    // and that input is 1.
    std::memset(s.mb(0)->extclk_of_clock, 0xFF, 8);
    s.mb(0)->extclk_of_clock[5] = 1;
    uint32_t hz = 0;
    ASSERT_EQ(vextrel_acm_measure_extclk(s.h(), 0, 1, &hz), E_VEXTREL_OK);
    EXPECT_EQ(hz, 25000000u / 16000 * 16000);

    const size_t before = s.accesses();
    capture::Scope messages;
    // Input 2 is not mapped to any internal clock, so it is refused before any access, with a
    // message.
    EXPECT_EQ(vextrel_acm_measure_extclk(s.h(), 0, 2, &hz), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_NE(capture::text().find("desired EXTCLK is not placed on an internal clock"),
              std::string::npos);
    EXPECT_EQ(s.accesses(), before);
}

}  // namespace
