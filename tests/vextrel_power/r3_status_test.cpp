// Status report and voltage monitors of an SLT4-R3 motherboard, whose I2C devices are reached
// through the housekeeping channel (the management suites' board fixture).
#include <gtest/gtest.h>

#include "emu/i2c.h"
#include "emu/i2c_temp16.h"
#include "vextrel/capture_handler.h"
#include "vextrel/epsilon.h"
#include "vextrel/errors.h"
#include "vextrel/status.h"
#include "vextrel_mgmt/mgmt_fixture.h"

namespace {

class R3Board : public ::testing::Test {
  protected:
    R3Board() {
        vemu::install_i2c(*board.fw, i2c);
        i2c->add({4, 0x18}, std::make_shared<vemu::I2cTempSensor>(35))
            .add({4, 0x19}, std::make_shared<vemu::I2cTemp16Sensor>(22))
            .add({4, 0x20}, std::make_shared<vemu::I2cPca9535>(0, 0x0005))
            .add({4, 0x21}, adc_a)
            .add({4, 0x22}, adc_b)
            .add({4, 0x23}, std::make_shared<vemu::I2cPca9535>(0, 0xFFFE))
            .add({4, 0x24}, std::make_shared<vemu::I2cPca9535>(0, 0x7FFF));
        // Converter B reads 2048 on every channel, the midpoint, so measurements 4-7 come out as
        // 0.
        for (unsigned c = 1; c <= 4; ++c) adc_b->set_channel(c, 2048);
        // Read in channel order 2, 1, 4, 3, these give 0.0, 38.731, the value of 3000, and -38.75
        // for measurements 0-3.
        const uint16_t a[4] = {4095, 2048, 0, 3000};
        for (unsigned c = 1; c <= 4; ++c) adc_a->set_channel(c, a[c - 1]);
        host = std::make_unique<mgmttest::Host>(board, mgmttest::Path::slt4_r3);
        // Housekeeping is started before any test, since the R3 board reaches its I2C devices
        // through it.
        EXPECT_EQ(hk_init(host->mb()), E_VEXTREL_OK);
    }

    capture::Scope log_;
    std::shared_ptr<vemu::I2cTree> i2c = std::make_shared<vemu::I2cTree>();
    std::shared_ptr<vemu::I2cAdc> adc_a = std::make_shared<vemu::I2cAdc>();
    std::shared_ptr<vemu::I2cAdc> adc_b = std::make_shared<vemu::I2cAdc>();
    mgmttest::Board board{mgmttest::Path::slt4_r3};
    std::unique_ptr<mgmttest::Host> host;
};

TEST_F(R3Board, ExpandersConvertersAndTemperatures) {
    vextrel_mb_status s{};
    ASSERT_EQ(vextrel_get_mb_status(host->handle(), 0, &s), E_VEXTREL_OK) << capture::text();
    // Bits 0 and 2 of the 0x0005 value given to the expander at 0x20 set site bits 0 and 2.
    EXPECT_EQ(std::vector<int>(s.site_bits, s.site_bits + 4), (std::vector<int>{1, 0, 1, 0}));
    // Inputs are active low: 0xFFFE on the first expander sets A0 only, 0x7FFF on the second
    // B15 only.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s.flags_a[i], i == 0 ? 1 : 0) << i;
        EXPECT_EQ(s.flags_b[i], i == 15 ? 1 : 0) << i;
    }
    EXPECT_EQ(s.fpga_temperature, 35u);
    EXPECT_EQ(s.clock_temperature, 22u);
    // Channels 2, 1, 4, 3 of each converter.
    EXPECT_NEAR(s.measurement[0], 0.0, 1e-9);
    EXPECT_NEAR(s.measurement[1], 38.731, 0.0005);
    EXPECT_NEAR(s.measurement[2], vextrel_mb_status_measurement(3000), 1e-9);
    EXPECT_NEAR(s.measurement[3], -38.75, 1e-9);
    for (int i = 4; i < 8; ++i) EXPECT_NEAR(s.measurement[i], 0.0, 1e-9);
    EXPECT_EQ(s.mb_type, uint32_t{VEXTREL_MB_SLT4_R3});
    // An R3 board is not reported as general, even though it carries the converters the
    // general-board path leaves at zero.
    EXPECT_EQ(s.is_general, 0u);
}

TEST_F(R3Board, VoltageMonitorsThroughHousekeeping) {
    ASSERT_EQ(epsilon_init_voltage_monitors(host->mb(), epsilon_motherboard_bus), E_VEXTREL_OK);
    size_t writes = 0;
    for (const auto& r : board.fw->requests()) writes += r.msgtype == vemu::kMsgI2cWrite;
    // 24 = 2 converters × 4 channels × 3 limit writes. That is the same sequence as on the general
    // board, here counted as housekeeping write messages.
    EXPECT_EQ(writes, 24u);
}

}  // namespace
