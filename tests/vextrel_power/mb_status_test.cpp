// The motherboard status report and the voltage monitor set-up, on a general motherboard.
#include <gtest/gtest.h>

#include <cstring>

#include "emu/i2c_temp16.h"
#include "power_fixture.h"
#include "vextrel/epsilon.h"
#include "vextrel/errors.h"
#include "vextrel/status.h"

namespace powertest {
namespace {

class MbStatus : public PowerSystem {
  protected:
    void SetUp() override {
        // The FPGA temperature sensor answers 41 and the clock sensor 27, the values the report is
        // expected to return.
        sys.i2c(0).add({4, 0x18}, fpga_sensor).add({4, 0x19}, clock_sensor);
        start();
        // Bits 0-2 of controller register 8 are set; the test expects i2c_power, ctrl_bit2 and
        // ctrl_bit0 at 1.
        set_register(mb()->ctrl, 8, 0x0007);
        // 0x0011 sets bits 0 and 4; the test expects site_bits[0] and site_bit4.
        set_register(mb()->clk45, 18, 0x0011);
        // 0x8421 in 2-bit pairs from bit 0 is 01,00,10,00,00,01,00,10. A low bit goes to flags_a
        // and a high bit to flags_b at the pair's slot: pair 0 to a0, pair 2 to b4, pair 5 to a3,
        // pair 7 to b7.
        set_register(mb()->clk01, 10, 0x8421);
        // 0x0102 has pair 0 = 10 and pair 4 = 01. With slot + 8 these give b8 and a9.
        set_register(mb()->clk23, 14, 0x0102);
    }
    std::shared_ptr<vemu::I2cTempSensor> fpga_sensor = std::make_shared<vemu::I2cTempSensor>(41);
    std::shared_ptr<vemu::I2cTemp16Sensor> clock_sensor =
        std::make_shared<vemu::I2cTemp16Sensor>(27);
};

std::vector<int> set_elements(const uint8_t* flags) {
    std::vector<int> out;
    for (int i = 0; i < 16; ++i)
        if (flags[i]) out.push_back(i);
    return out;
}

TEST_F(MbStatus, GeneralBoardBitsFlagsAndTemperatures) {
    vextrel_mb_status s;
    // Filling with 0xAA shows any field the report leaves unwritten. So the zero measurements and
    // reserved bytes checked below must have been written.
    std::memset(&s, 0xAA, sizeof s);
    ASSERT_EQ(vextrel_get_mb_status(h(), 0, &s), E_VEXTREL_OK);
    EXPECT_EQ(s.i2c_power, 1);
    EXPECT_EQ(s.ctrl_bit2, 1);
    EXPECT_EQ(s.ctrl_bit0, 1);
    EXPECT_EQ(std::vector<int>(s.site_bits, s.site_bits + 4), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(s.site_bit4, 1);
    // Bit pairs of clock FPGA 01 fill slots 0, 2, 4, 6, 1, 3, 5, 7; clock FPGA 23 those + 8.
    EXPECT_EQ(set_elements(s.flags_a), (std::vector<int>{0, 3, 9}));
    EXPECT_EQ(set_elements(s.flags_b), (std::vector<int>{4, 7, 8}));
    EXPECT_EQ(s.fpga_temperature, 41u);
    EXPECT_EQ(s.clock_temperature, 27u);
    EXPECT_EQ(s.mb_type, uint32_t{VEXTREL_MB_SLT4});
    EXPECT_EQ(s.is_general, 1u);
    for (double m : s.measurement) EXPECT_EQ(m, 0.0);
    for (uint8_t r : s.reserved) EXPECT_EQ(r, 0);

    int32_t on = 0;
    ASSERT_EQ(vextrel_get_i2c_power_status(h(), 0, &on), E_VEXTREL_OK);
    EXPECT_EQ(on, 1);
}

TEST_F(MbStatus, WrongClockSensorFailsAfterFlags) {
    clock_sensor->set_register(6, 0x0055);
    vextrel_mb_status s{};
    // The report fails on the clock sensor's vendor ID after it has filled the flags. The clock
    // temperature stays 0.
    EXPECT_EQ(vextrel_get_mb_status(h(), 0, &s), E_VEXTREL_I2C_WRONG_PARAMETER);
    EXPECT_NE(capture::text().find("Failed to access clock network temperature sensor: Invalid "
                                   "vendor ID: 0x0055 (should be 0x0054)\n"),
              std::string::npos);
    EXPECT_EQ(set_elements(s.flags_a), (std::vector<int>{0, 3, 9}));
    EXPECT_EQ(s.clock_temperature, 0u);
}

TEST_F(MbStatus, Slt1ReadsOnlyItsController) {
    // The type is changed after start. This SLT1 case calls __vextrel_get_mb_status directly and
    // reads only controller registers.
    mb()->type = VEXTREL_MB_SLT1;
    set_register(mb()->ctrl, 10, 0x005A);
    set_register(mb()->ctrl, 8, 0x0003);
    vextrel_mb_status s{};
    ASSERT_EQ(__vextrel_get_mb_status(h(), 0, &s), E_VEXTREL_OK);
    EXPECT_EQ(s.site_bits[0], 1);
    EXPECT_EQ(s.ctrl_bit0, 0);
    // 0x005A sets bits 1, 3, 4 and 6. The low nibble gives flags_a {1, 3} and the next nibble
    // gives flags_b {0, 2}.
    EXPECT_EQ(set_elements(s.flags_a), (std::vector<int>{1, 3}));
    EXPECT_EQ(set_elements(s.flags_b), (std::vector<int>{0, 2}));
    EXPECT_EQ(s.fpga_temperature, 0u);
    EXPECT_EQ(s.is_general, 0u);
}

TEST_F(MbStatus, MotherboardOutsideSystemRefused) {
    vextrel_mb_status s{};
    int32_t on = 1;
    // The system has one motherboard, so 1, -1 and 8 are all outside it. The power flag is set to
    // 0 even on refusal.
    for (int32_t index : {1, -1, 8}) {
        capture::calls().clear();
        EXPECT_EQ(vextrel_get_mb_status(h(), index, &s), E_VEXTREL_WRONG_PARAMETER);
        EXPECT_EQ(vextrel_get_i2c_power_status(h(), index, &on), E_VEXTREL_WRONG_PARAMETER);
        EXPECT_EQ(on, 0);
        EXPECT_NE(capture::text().find("The requested motherboard " + std::to_string(index) +
                                       " does not exists in the current system\n"),
                  std::string::npos);
    }
}

TEST(MbStatusMeasurement, ConverterScale) {
    // Worked through: (x - 2048) * 38.75 / 2048, so 0 gives -38.75 and 4095 gives 2047 * 38.75 /
    // 2048 ≈ 38.731.
    EXPECT_DOUBLE_EQ(vextrel_mb_status_measurement(2048), 0.0);
    EXPECT_NEAR(vextrel_mb_status_measurement(4095), 38.731, 0.0005);
    EXPECT_DOUBLE_EQ(vextrel_mb_status_measurement(0), -38.75);
    // Bits above the 12-bit value (the converter's channel field) do not count.
    EXPECT_DOUBLE_EQ(vextrel_mb_status_measurement(0x3800), 0.0);
}

class VoltageMonitors : public PowerSystem {};

TEST_F(VoltageMonitors, LimitsOfEveryChannelInOrder) {
    add_device({4}, 0x21);
    add_device({4}, 0x22);
    start();
    ASSERT_EQ(epsilon_init_voltage_monitors(mb(), epsilon_motherboard_bus), E_VEXTREL_OK);
    Lines expected;
    for (const char* dev : {"21", "22"}) {
        // Channels are written in the order 1, 2, 4, 3. Each gets registers 3c+3 = 0, 3c+2 =
        // 0x0fff, 3c+1 = 0; channel 1, for example, writes registers 06, 05, 04.
        for (int c : {1, 2, 4, 3}) {
            char line[3][32];
            std::snprintf(line[0], 32, "%s: %02x 00 00", dev, 3 * c + 3);
            std::snprintf(line[1], 32, "%s: %02x 0f ff", dev, 3 * c + 2);
            std::snprintf(line[2], 32, "%s: %02x 00 00", dev, 3 * c + 1);
            expected.insert(expected.end(), {line[0], line[1], line[2]});
        }
    }
    EXPECT_EQ(journal->take(), expected);
}

TEST_F(VoltageMonitors, FirstFailingWriteEndsIt) {
    add_device({4}, 0x21);
    start();
    EXPECT_EQ(epsilon_init_voltage_monitors(mb(), epsilon_motherboard_bus),
              E_VEXTREL_I2C_NO_DEVICE);
    // All 12 writes to 0x21 (4 channels × 3) are made. The first write to the absent 0x22 fails
    // and ends the set-up.
    EXPECT_EQ(journal->take().size(), 12u);
}

}  // namespace
}  // namespace powertest
