// The captured signals of the emulated user design: each source looks like what its name says,
// and a run repeats exactly for one seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "emu/user_design.h"

namespace {

constexpr uint32_t kTdiff = 2, kPa = 3, kPb = 4, kTest = 8, kTsPa = 11, kTsPb = 12, kTsDiff = 13,
                   kStDiff = 14;
// One capture's length, matching the 32768 the dump tests count up to.
constexpr uint32_t kRun = 32768;

// Reinterprets the bits as two's complement, so a difference just below zero stays small instead
// of becoming huge.
int64_t as_signed(uint64_t v) {
    return static_cast<int64_t>(v);
}

TEST(UserDesignSignals, DifferencesScatterNarrowlyAroundTheirOffsets) {
    const struct {
        uint32_t source;
        uint64_t mask;
        double offset;
    } cases[] = {{kTdiff, 0xFFFFFFFFu, 1250}, {kTsDiff, ~0ull, 64}, {kStDiff, ~0ull, 400}};
    for (const auto& c : cases) {
        std::set<uint64_t> values;
        double sum = 0;
        for (uint32_t i = 0; i < kRun; ++i) {
            const double v =
                static_cast<double>(as_signed(vemu::UserDesign::signal(c.source, i, 1) & c.mask));
            ASSERT_NEAR(v, c.offset, 12.0) << "source " << c.source << " sample " << i;
            values.insert(static_cast<uint64_t>(v));
            sum += v;
        }
        // Each sample lies within 12 of the offset and the mean within 0.5, so the scatter is
        // narrow and centred.
        EXPECT_NEAR(sum / kRun, c.offset, 0.5) << c.source;  // centred on the offset
        EXPECT_GT(values.size(), 5u) << c.source;            // and not a constant
    }
}

TEST(UserDesignSignals, InputsToggleAndTimestampsMarkTheirRisingEdges) {
    for (const uint32_t input : {kPa, kPb}) {
        int rising = 0;
        // Starts at 1 so each sample has a predecessor; a rising edge is bit 0 going from 0 to 1.
        for (uint32_t i = 1; i < kRun; ++i) {
            const uint64_t before = vemu::UserDesign::signal(input, i - 1, 1);
            const uint64_t now = vemu::UserDesign::signal(input, i, 1);
            if (!(before & 1) && (now & 1)) ++rising;
            ASSERT_LT(now, 256u) << "an 8-bit input bus";
        }
        // A 64-sample square wave gives 32768 / 64 = 512 rising edges, give or take one.
        EXPECT_NEAR(rising, kRun / 64, 1) << input;  // a square wave of 64 samples
    }
    for (const uint32_t stamps : {kTsPa, kTsPb}) {
        // Consecutive timestamps are edges, 64 × 4 apart within 24.
        for (uint32_t i = 1; i < 1000; ++i) {
            const uint64_t gap =
                vemu::UserDesign::signal(stamps, i, 1) - vemu::UserDesign::signal(stamps, i - 1, 1);
            ASSERT_NEAR(static_cast<double>(gap), 64 * 4, 24.0) << stamps << " edge " << i;
        }
    }
    // PB's edges follow PA's by a quarter period.
    const int64_t lag =
        as_signed(vemu::UserDesign::signal(kTsPb, 10, 1) - vemu::UserDesign::signal(kTsPa, 10, 1));
    // A quarter of the 256 period is 64.
    EXPECT_NEAR(static_cast<double>(lag), 64.0, 24.0);
}

TEST(UserDesignSignals, OneSeedRepeatsTestCountsAndAnotherSeedScattersOtherwise) {
    int differing = 0;
    for (uint32_t i = 0; i < 1000; ++i) {
        // The third argument is the seed: one seed gives the same value every time.
        EXPECT_EQ(vemu::UserDesign::signal(kTdiff, i, 7), vemu::UserDesign::signal(kTdiff, i, 7));
        // The TEST source is the counting pattern that sample() gives.
        EXPECT_EQ(vemu::UserDesign::signal(kTest, i, 7), vemu::UserDesign::sample(i));
        differing +=
            vemu::UserDesign::signal(kTdiff, i, 7) != vemu::UserDesign::signal(kTdiff, i, 8);
    }
    // Another seed changes more than half of 1000 TDIFF samples.
    EXPECT_GT(differing, 500);
}

}  // namespace
