// The packet error check and the PMBus number formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vextrel/pmbus.h"

namespace {

TEST(PmbusPec, MatchesTheCheckValueAndClosesATransaction) {
    const char* text = "123456789";
    uint8_t bytes[10];
    std::memcpy(bytes, text, 9);
    EXPECT_EQ(pmbus_pec(bytes, 9), 0xF4);
    bytes[9] = 0xF4;
    EXPECT_EQ(pmbus_pec(bytes, 10), 0);
    bytes[3] ^= 0x10;
    EXPECT_NE(pmbus_pec(bytes, 10), 0);
}

TEST(PmbusLinear11, DecodesMantissaAndExponent) {
    const struct {
        uint16_t raw;
        double value;
    } table[] = {{0xF801, 0.5},        {0x0802, 4.0}, {0x03FF, 1023.0},  {0x0400, -1024.0},
                 {0x07FF, -1.0},       {0x0000, 0.0}, {0xE7FF, -0.0625}, {0x7BFF, 1023.0 * 32768},
                 {0x8001, 1.0 / 65536}};
    for (const auto& c : table) EXPECT_DOUBLE_EQ(pmbus_linear11_to_value(c.raw), c.value) << c.raw;
}

TEST(PmbusLinear16, EncodesAndDecodesWithExponentMinus12) {
    EXPECT_DOUBLE_EQ(pmbus_linear16_to_value(0x1000), 1.0);
    EXPECT_EQ(pmbus_value_to_linear16(1.2), 0x1333);
    EXPECT_EQ(pmbus_value_to_linear16(0.85), 0x0D99);
    // Out of range never wraps to a low voltage.
    EXPECT_EQ(pmbus_value_to_linear16(-0.5), 0);
    EXPECT_EQ(pmbus_value_to_linear16(NAN), 0);
    EXPECT_EQ(pmbus_value_to_linear16(16.0), 0xFFFF);
    EXPECT_EQ(pmbus_value_to_linear16(1e30), 0xFFFF);
}

// Every voltage the module power-ups write: the PVIO values with their limit factors and the
// core voltages with their limits survive a round trip, within one step of 1/4096 V.
TEST(PmbusLinear16, SupportedVoltagesRoundTrip) {
    const int pvio_mv[] = {1000, 1100, 1200, 1250, 1350, 1500, 1800};
    const double factors[] = {0.925, 0.95, 0.975, 1.0, 1.025, 1.05, 1.075};
    const double core[] = {0.80, 0.85, 0.90, 0.95};
    std::vector<double> volts(std::begin(core), std::end(core));
    for (int mv : pvio_mv)
        for (double f : factors) volts.push_back(mv / 1000.0 * f);
    for (double v : volts) {
        const uint16_t raw = pmbus_value_to_linear16(v);
        const double back = pmbus_linear16_to_value(raw);
        EXPECT_LE(back, v) << v;
        EXPECT_LT(v - back, 1.0 / 4096) << v;
        EXPECT_EQ(pmbus_value_to_linear16(back), raw) << v;
    }
}

}  // namespace
