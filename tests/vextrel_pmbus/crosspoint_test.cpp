// Crosspoint switches of the motherboard: the input bits change, the settings stay, bad channels
// and simulation touch nothing.
#include "vextrel/crosspoint.h"

#include <gtest/gtest.h>

#include <memory>

#include "emu/i2c_crosspoint.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel_board/board_fixture.h"

namespace {

// The emulated switch answers at this address; 0x2E, used further down, has no device.
constexpr uint8_t kSwitch = 0x2D;
const uint8_t kBus[2] = {1, 5};

class Crosspoint : public ::testing::Test {
  protected:
    Crosspoint() {
        // The switch is registered before Host is built from sys, so the host has the device from
        // the start.
        sys.i2c(0).add({5, kSwitch}, xp);
        host = std::make_unique<boardtest::Host>(sys);
    }
    vextrel_handle* h() { return host->handle(); }
    // Counts both mailbox read and write requests, so a result of zero means no I2C transaction of
    // either kind went out.
    size_t i2c_requests() {
        return sys.requests(0, MBOX_MSGTYPE_I2C_READ) + sys.requests(0, MBOX_MSGTYPE_I2C_WRITE);
    }

    capture::Scope log;
    std::shared_ptr<vemu::I2cCrosspoint> xp = std::make_shared<vemu::I2cCrosspoint>();
    boardtest::EmuSystem sys{1};
    std::unique_ptr<boardtest::Host> host;
};

TEST_F(Crosspoint, SettingAnInputKeepsTheOutputSettings) {
    // The input is written into bits 7..5, bit 2 is cleared and the other bits are kept: 0xFF with
    // input 5 becomes 0xBB, and 0x04 with input 7 becomes 0xE0.
    xp->set_byte(3, 0xFF);
    ASSERT_EQ(i2c_sn65lvcp408_set_output_channel(h(), 0, kBus, kSwitch, 5, 3), E_VEXTREL_OK);
    EXPECT_EQ(xp->output(3), 0xBB);
    xp->set_byte(6, 0x04);
    ASSERT_EQ(i2c_sn65lvcp408_set_output_channel(h(), 0, kBus, kSwitch, 7, 6), E_VEXTREL_OK);
    EXPECT_EQ(xp->output(6), 0xE0);
    EXPECT_EQ(xp->output(2), 2 << 5);  // other outputs untouched
    uint32_t input = 99;
    ASSERT_EQ(i2c_sn65lvcp408_get_output_channel(h(), 0, kBus, kSwitch, &input, 3), E_VEXTREL_OK);
    EXPECT_EQ(input, 5u);
    // Output 4 was never set, so its input comes from the emulator's starting byte.
    ASSERT_EQ(i2c_sn65lvcp408_get_output_channel(h(), 0, kBus, kSwitch, &input, 4), E_VEXTREL_OK);
    EXPECT_EQ(input, 4u);
}

TEST_F(Crosspoint, BadChannelsAndSimulationTouchNoDevice) {
    uint32_t input = 99;
    // The fifth argument is the input and the sixth the output; each value out of range is refused
    // with its own message.
    EXPECT_EQ(i2c_sn65lvcp408_set_output_channel(h(), 0, kBus, kSwitch, 8, 0),
              E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(i2c_sn65lvcp408_set_output_channel(h(), 0, kBus, kSwitch, 0, 8),
              E_VEXTREL_WRONG_PARAMETER);
    // The getter reports a bad output channel as -1 rather than as E_VEXTREL_WRONG_PARAMETER.
    EXPECT_EQ(i2c_sn65lvcp408_get_output_channel(h(), 0, kBus, kSwitch, &input, 8), -1);
    EXPECT_EQ(i2c_sn65lvcp408_set_output_channel(h(), 1, kBus, kSwitch, 1, 1),
              E_VEXTREL_MISSING_HANDLE);
    EXPECT_NE(capture::text().find("The input channel has to be in the range of 0..7 - 8 was "
                                   "given!\n"),
              std::string::npos);
    EXPECT_NE(capture::text().find("The output channel has to be in the range of 0..7 - 8 was "
                                   "given!\n"),
              std::string::npos);
    // With simulation on, both calls return OK without touching the device, so `input` keeps 99;
    // the request count of zero also covers the refused calls above.
    h()->simulation = 1;
    EXPECT_EQ(i2c_sn65lvcp408_set_output_channel(h(), 0, kBus, kSwitch, 1, 1), E_VEXTREL_OK);
    EXPECT_EQ(i2c_sn65lvcp408_get_output_channel(h(), 0, kBus, kSwitch, &input, 1), E_VEXTREL_OK);
    EXPECT_EQ(input, 99u);
    EXPECT_EQ(i2c_requests(), 0u);
}

TEST_F(Crosspoint, AMissingSwitchIsReported) {
    uint32_t input = 0;
    EXPECT_EQ(i2c_sn65lvcp408_set_output_channel(h(), 0, kBus, 0x2E, 1, 1),
              E_VEXTREL_I2C_NO_DEVICE);
    EXPECT_EQ(i2c_sn65lvcp408_get_output_channel(h(), 0, kBus, 0x2E, &input, 1),
              E_VEXTREL_I2C_NO_DEVICE);
    // Setting keeps the other bits, so it reads the byte first, and a missing switch therefore
    // fails both calls.
    EXPECT_NE(capture::text().find("Could not read SN65LVCP408.\n"), std::string::npos);
}

}  // namespace
