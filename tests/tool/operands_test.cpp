// The tool's operand parsing and progress arithmetic.
#include "operands.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each case calls parse_hex with a text and an upper bound. It must return `ok`, and on success it
// must write `value`. Text that is not a number still succeeds and gives 0. A value above `max`
// fails, and so does a leading minus.
TEST(ToolOperands, NumbersWithinTheirWidthParseAndOthersAreRefused) {
    struct Case {
        const char* text;
        uint64_t max;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"14", kMaxRegister, true, 0x14},
        {"0xFFFF", kMaxRegister, true, 0xFFFF},
        {"zz", kMaxRegister, true, 0},  // not a number: 0, as documented
        {"", kMaxRegister, true, 0},
        {"0x10014", kMaxRegister, false, 0},
        {"7FFFFFFF", kMaxRegister, false, 0},
        {"-1", kMaxRegister, false, 0},
        {"FFFFFFFF", kMaxValue, true, 0xFFFFFFFF},
        {"0x1FFFFFFFF", kMaxValue, false, 0},
        {"FFFFFFFFFFFFFFFFF", UINT64_MAX, false, 0},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        // Seeding with 12345 shows that a successful parse really writes its result, even when
        // that result is 0.
        uint64_t value = 12345;
        EXPECT_EQ(parse_hex(c.text, c.max, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ToolOperands, FillPercentDoesNotOverflowForAnyLevel) {
    EXPECT_EQ(fill_percent(0), 0);
    // Full scale is 32768, so the percent is level × 100 / 32768: 16384 × 100 / 32768 = 50.
    EXPECT_EQ(fill_percent(16384), 50);
    EXPECT_EQ(fill_percent(32768), 100);
    // 21474837 × 100 = 2147483700 exceeds 2^31 − 1, and / 32768 truncates to 65536.
    EXPECT_EQ(fill_percent(21474837), 65536);  // level x 100 passes 2^31 here
    EXPECT_EQ(fill_percent(INT32_MAX), 6553599);
    // INT32_MIN × 100 / 32768 is exactly −6553600, and INT32_MAX truncates toward zero to 6553599.
    EXPECT_EQ(fill_percent(INT32_MIN), -6553600);
}

}  // namespace
