// I2C access through the management controller: the public operations by prompath, the
// controller requests, bridges and device helpers, against the emulator's I2C tree.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

using boardtest::EmuSystem;
using boardtest::Host;

// An extension board on connector 2 of site 1 (prompath con 6, level 1) carrying devices.
const vemu::I2cPath kBoard = {1, 2, 0};
// Device addresses on the extension board, each given an emulated device in the fixture.
constexpr uint8_t kExpander = 0x21, kSensor = 0x4C, kAdc = 0x48, kBridge = 0x60;
// The prompath of kBoard: motherboard 0, connector 6, level 1.
const vextrel_prompath kOnBoard{0, 6, 1};

// The emulator path of device dev on the extension board.
vemu::I2cPath at(uint8_t dev) {
    vemu::I2cPath p = kBoard;
    p.push_back(dev);
    return p;
}

class I2cAccess : public ::testing::Test {
  protected:
    // The devices and PROMs go in before Host is built and the scan runs, so the scan finds both
    // PROMs. partial_ is then the path of kOnBoard, used by the mbox_* calls.
    I2cAccess() {
        sys_.i2c(0)
            .add_prom({4, 0x50}, boardtest::prom_image(0, "SLT4-R2"))
            .add_prom(at(0x50), boardtest::prom_image(2, "EB"))
            .add(at(kExpander), std::make_shared<vemu::I2cPca9535>(0x00FF, 0xA500))
            .add(at(kSensor), std::make_shared<vemu::I2cTempSensor>(40))
            .add(at(kAdc), std::make_shared<vemu::I2cAdc>())
            .add(at(kBridge), std::make_shared<vemu::I2cBridge>(3));
        host_ = std::make_unique<Host>(sys_);
        // Calls the scan through the fixture's own handle.
        EXPECT_EQ(__xr_vextrel_system_scan(host_->handle()), E_VEXTREL_OK);
        EXPECT_EQ(vextrel_i2c_prompath2partial_hier_i2c_addr(host_->handle(), &kOnBoard, partial_),
                  E_VEXTREL_OK);
    }
    // Counts only the I2C read and write requests received by motherboard 0's firmware; the
    // refusal tests use it to show that nothing was sent.
    size_t i2c_requests() {
        return sys_.requests(0, MBOX_MSGTYPE_I2C_READ) + sys_.requests(0, MBOX_MSGTYPE_I2C_WRITE);
    }
    vextrel_motherboard* mb() { return host_->mb(0); }

    // Declared before host_, so the emulator is built first and destroyed last.
    EmuSystem sys_{1};
    std::unique_ptr<Host> host_;
    uint8_t partial_[VEXTREL_HIER_I2C_ADDR_SIZE];
};

// Each row must be refused with the same status by read, register read and write. Counts of 0 and
// 201 are refused, and so is a motherboard index of 1 or -1 on this one-motherboard system.
TEST_F(I2cAccess, RefusalsSendNothing) {
    struct Refusal {
        vextrel_prompath path;
        uint8_t dev;
        uint32_t count;
        int32_t status;
    };
    const Refusal table[] = {
        {{1, 6, 1}, kSensor, 1, E_VEXTREL_WRONG_PARAMETER},  // no second motherboard
        {{-1, 6, 1}, kSensor, 1, E_VEXTREL_WRONG_PARAMETER},
        {kOnBoard, kSensor, 0, E_VEXTREL_WRONG_PARAMETER},
        {kOnBoard, kSensor, 201, E_VEXTREL_WRONG_PARAMETER},
        {kOnBoard, 0x20, 1, E_VEXTREL_PERMISSION_DENIED},
        {kOnBoard, 0x50, 1, E_VEXTREL_PERMISSION_DENIED},
        {kOnBoard, 0x70, 1, E_VEXTREL_PERMISSION_DENIED},
        {kOnBoard, 0x75, 1, E_VEXTREL_PERMISSION_DENIED},
        {kOnBoard, 0x77, 1, E_VEXTREL_PERMISSION_DENIED},
        {{0, 6, 0}, kSensor, 1, E_VEXTREL_WRONG_PARAMETER},  // level 0: no partial address
    };
    uint8_t data[256] = {0};
    for (const Refusal& r : table) {
        EXPECT_EQ(vextrel_i2c_read(host_->handle(), &r.path, r.dev, r.count, data), r.status);
        EXPECT_EQ(vextrel_i2c_read_register(host_->handle(), &r.path, r.dev, 0, r.count, data),
                  r.status);
        EXPECT_EQ(vextrel_i2c_write(host_->handle(), &r.path, r.dev, r.count, data), r.status);
    }
    // No refused call may reach the firmware.
    EXPECT_EQ(i2c_requests(), 0u);
    // A null handle is reported as missing before anything else is checked.
    EXPECT_EQ(vextrel_i2c_read(nullptr, &kOnBoard, kSensor, 1, data), E_VEXTREL_MISSING_HANDLE);
}

TEST_F(I2cAccess, ReadsAndWritesReachTheDevice) {
    // Outputs 0x3C5A: the low byte is wired back to the inputs, the high byte reads 0xA5.
    const uint8_t outputs[] = {2, 0x5A, 0x3C};
    // Three bytes are written: register 2, then the low and high bytes of the outputs.
    ASSERT_EQ(vextrel_i2c_write(host_->handle(), &kOnBoard, kExpander, 3, outputs), E_VEXTREL_OK);
    EXPECT_EQ(sys_.i2c(0).get<vemu::I2cPca9535>(at(kExpander))->reg16(2), 0x3C5A);
    uint8_t in[2] = {0, 0};
    // A register read starting at 0 gets the low input byte mirrored from the outputs, and the
    // high byte set at construction.
    ASSERT_EQ(vextrel_i2c_read_register(host_->handle(), &kOnBoard, kExpander, 0, 2, in),
              E_VEXTREL_OK);
    EXPECT_EQ(in[0], 0x5A);
    EXPECT_EQ(in[1], 0xA5);

    sys_.i2c(0).get<vemu::I2cTempSensor>(at(kSensor))->set_register(0, 0x11);
    sys_.i2c(0).get<vemu::I2cTempSensor>(at(kSensor))->set_register(1, 0x22);
    uint8_t plain[2] = {0, 0};
    // A plain read takes the bytes starting at register 0, as set on the sensor.
    ASSERT_EQ(vextrel_i2c_read(host_->handle(), &kOnBoard, kSensor, 2, plain), E_VEXTREL_OK);
    EXPECT_EQ(plain[0], 0x11);
    EXPECT_EQ(plain[1], 0x22);
}

TEST_F(I2cAccess, AbsentDeviceIsReportedQuietly) {
    capture::Scope log;
    uint8_t data[1];
    // 0x4D has no device on this board; both directions return the no-device status, and the
    // capture text stays empty.
    EXPECT_EQ(vextrel_i2c_read(host_->handle(), &kOnBoard, 0x4D, 1, data), E_VEXTREL_I2C_NO_DEVICE);
    EXPECT_EQ(vextrel_i2c_write(host_->handle(), &kOnBoard, 0x4D, 1, data),
              E_VEXTREL_I2C_NO_DEVICE);
    EXPECT_EQ(capture::text(), "");
}

// A read takes its bytes from the answer only: an answer with fewer bytes than asked for is an
// error, and the caller's buffer keeps what it held.
TEST_F(I2cAccess, ShortAnswersAreErrors) {
    // Each pass scripts an acknowledged reply carrying fewer bytes than the 2 asked for.
    for (size_t answered : {0u, 1u}) {
        std::vector<uint8_t> payload(answered, 0x77);
        sys_.boards[0].fw->script_next({vemu::mgmt_packet(
            {MBOX_MSGTYPE_I2C_READ, MBOX_STATUS_ACK, 0, static_cast<uint16_t>(answered)},
            payload)});
        uint8_t data[2] = {0xEE, 0xEE};
        // Both short replies fail as mailbox errors, and the 0xEE fill shows that nothing was
        // copied.
        EXPECT_EQ(mbox_i2c_read(mb(), partial_, kSensor, 0, 1, data, 2), E_VEXTREL_ARM_MBOX_ERROR);
        EXPECT_EQ(data[0], 0xEE);
        EXPECT_EQ(data[1], 0xEE);
    }
}

TEST_F(I2cAccess, ControllerRequestLimits) {
    uint8_t data[201] = {0};
    // A data size of 201 is refused in both directions, as is a partial path whose length byte is
    // 28; none of these reach the firmware.
    EXPECT_EQ(mbox_i2c_write(mb(), partial_, kSensor, 0, data, 201), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(mbox_i2c_read(mb(), partial_, kSensor, 0, 0, data, 201), E_VEXTREL_WRONG_PARAMETER);
    uint8_t long_path[VEXTREL_HIER_I2C_ADDR_SIZE] = {28, 1, 2};
    EXPECT_EQ(mbox_i2c_read(mb(), long_path, kSensor, 0, 0, data, 1), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(i2c_requests(), 0u);
    // A write of nothing still reaches the device as its register byte.
    sys_.i2c(0).get<vemu::I2cTempSensor>(at(kSensor))->set_register(7, 0x5C);
    // A null buffer with length 0 is accepted.
    ASSERT_EQ(mbox_i2c_write(mb(), partial_, kSensor, 7, nullptr, 0), E_VEXTREL_OK);
    uint8_t next = 0;
    ASSERT_EQ(mbox_i2c_read(mb(), partial_, kSensor, 0, 0, &next, 1), E_VEXTREL_OK);
    EXPECT_EQ(next, 0x5C);  // register 7, pointed at by the write
}

TEST_F(I2cAccess, BridgeTransfers) {
    // queue_slave_bytes sets what slave 0x3A returns, and script_status sets the next status bytes
    // the bridge reports.
    auto bridge = sys_.i2c(0).get<vemu::I2cBridge>(at(kBridge));
    bridge->queue_slave_bytes(0x3A, {1, 2, 3, 4});
    // Arbitration lost while busy: the poll starts over after a new status select.
    bridge->script_status({0x41});
    const uint8_t cmd[] = {0x10, 0x20};
    uint8_t out[4] = {0};
    // The command goes to slave 0x3A, then four bytes are read back.
    ASSERT_EQ(mbox_i2c_bridge_write_and_read(mb(), partial_, kBridge, 0x3A, cmd, 2, out, 4),
              E_VEXTREL_OK);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(bridge->written_to(0x3A), (std::vector<uint8_t>{0x10, 0x20}));
    // Each status read is counted, the lost-arbitration read included.
    EXPECT_EQ(bridge->status_reads(), 1u + 4u + 1u);  // lost, busy x3, idle, fetch

    bridge->queue_slave_bytes(0x3B, {9, 8, 7, 6});
    ASSERT_EQ(mbox_i2c_bridge_read(mb(), partial_, kBridge, 0x3B, out, 4), E_VEXTREL_OK);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{9, 8, 7, 6}));
    ASSERT_EQ(mbox_i2c_bridge_write(mb(), partial_, kBridge, 0x3C, cmd, 2), E_VEXTREL_OK);
    EXPECT_EQ(bridge->written_to(0x3C), (std::vector<uint8_t>{0x10, 0x20}));

    // Status 0x02 makes the write fail as a plugin call error.
    bridge->script_status({0x02});
    EXPECT_EQ(mbox_i2c_bridge_write(mb(), partial_, kBridge, 0x3C, cmd, 2),
              E_VEXTREL_PLUGIN_CALL_ERROR);
    // Writes of 253 bytes and reads of 257 are refused by size.
    uint8_t big[253] = {0};
    EXPECT_EQ(mbox_i2c_bridge_write(mb(), partial_, kBridge, 0x3C, big, 253),
              E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(mbox_i2c_bridge_read(mb(), partial_, kBridge, 0x3C, big, 257),
              E_VEXTREL_WRONG_PARAMETER);
}

TEST(I2cBridgePoll, BoundedWhenTheBridgeNeverFinishes) {
    EmuSystem sys(1);
    // busy stays busy far past the poll limit; losing reports status 0x40 on each of its first
    // 1000 reads.
    auto busy = std::make_shared<vemu::I2cBridge>(100000);
    auto losing = std::make_shared<vemu::I2cBridge>(0);
    losing->script_status(std::vector<uint8_t>(1000, 0x40));
    sys.i2c(0).add({4, 0x61}, busy).add({4, 0x62}, losing);
    Host host(sys);
    // A one-byte partial path: bus 4 of the motherboard, where both bridges sit.
    const uint8_t partial[] = {1, 4};
    const uint8_t cmd[] = {0};
    {
        capture::Scope log;
        EXPECT_EQ(mbox_i2c_bridge_write(host.mb(0), partial, 0x61, 0x10, cmd, 1),
                  E_VEXTREL_TIMEOUT);
        // The timeout is logged with the status last read.
        EXPECT_NE(capture::text().find("ERROR   : Error: mbox_i2c_read() failed during read status "
                                       "of i2c bridge: timeout (status: 0x01)\n"),
                  std::string::npos)
            << capture::text();
    }
    // Polling stops after the poll limit plus one status read.
    EXPECT_EQ(busy->status_reads(), VEXTREL_I2C_BRIDGE_MAX_POLLS + 1u);
    // Arbitration lost for ever would restart the poll for ever.
    EXPECT_EQ(mbox_i2c_bridge_write(host.mb(0), partial, 0x62, 0x10, cmd, 1), E_VEXTREL_TIMEOUT);
    // Restarts are bounded in the same way, so the 1000 scripted statuses are never used up.
    EXPECT_EQ(losing->status_reads(), VEXTREL_I2C_BRIDGE_MAX_RESTARTS + 1u);
}

TEST_F(I2cAccess, DeviceHelpers) {
    // Configuring with 0xFF00 sets register 6 to that value and leaves register 4 at zero.
    ASSERT_EQ(pca9535_configure(mb(), partial_, kExpander, 0xFF00), E_VEXTREL_OK);
    auto expander = sys_.i2c(0).get<vemu::I2cPca9535>(at(kExpander));
    EXPECT_EQ(expander->reg16(6), 0xFF00);
    EXPECT_EQ(expander->reg16(4), 0x0000);
    ASSERT_EQ(pca9535_write_outputs(mb(), partial_, kExpander, 0x0000), E_VEXTREL_OK);
    // Sets output bit 3 of port 0; the low output byte is wired back to the inputs, so the input
    // bit reads 1.
    ASSERT_EQ(pca9535_set_output_bit(mb(), partial_, kExpander, 0, 3, 1), E_VEXTREL_OK);
    int bit = -1;
    ASSERT_EQ(pca9535_read_input_bit(mb(), partial_, kExpander, 0, 3, &bit), E_VEXTREL_OK);
    EXPECT_EQ(bit, 1);
    uint16_t inputs = 0;
    ASSERT_EQ(pca9535_read_inputs(mb(), partial_, kExpander, &inputs), E_VEXTREL_OK);
    // Low byte 0x08 is bit 3 mirrored; high byte 0xA5 is set at construction.
    EXPECT_EQ(inputs, 0xA508);
    {
        capture::Scope log;
        // The helper logs the change it made to the polarity registers, naming the device path in
        // address text form.
        ASSERT_EQ(pca9535_set_polarity(mb(), partial_, kExpander, 0x0100), E_VEXTREL_OK);
        EXPECT_NE(capture::text().find("PCA9535 polarity registers for devices 4:01.02.00.21 "
                                       "fixed (00 00 -> 00 01)"),
                  std::string::npos)
            << capture::text();
    }

    auto adc = sys_.i2c(0).get<vemu::I2cAdc>(at(kAdc));
    adc->set_channel(3, 0x123);
    uint16_t value = 0;
    ASSERT_EQ(i2c_adc_read_channel(mb(), partial_, kAdc, 3, &value), E_VEXTREL_OK);
    EXPECT_EQ(value, 0x2123);  // channel field 2 in bits 12-13
    // Channel 5 is refused, and value is set to VEXTREL_I2C_NO_VALUE instead of being left as it
    // was.
    EXPECT_EQ(i2c_adc_read_channel(mb(), partial_, kAdc, 5, &value), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(value, VEXTREL_I2C_NO_VALUE);

    auto sensor = sys_.i2c(0).get<vemu::I2cTempSensor>(at(kSensor));
    sensor->set_register(1, 0xF6);  // -10 degrees
    int32_t celsius = 0;
    // The register byte is read as two's complement, so 0xF6 gives -10.
    ASSERT_EQ(i2c_temp_read_twos(mb(), partial_, kSensor, 1, &celsius), E_VEXTREL_OK);
    EXPECT_EQ(celsius, -10);
    // A 12-bit value written with these arguments reads back unchanged.
    ASSERT_EQ(i2c_reg12_write(mb(), partial_, kSensor, 1, 2, 0, 0xABC), E_VEXTREL_OK);
    uint16_t twelve = 0;
    ASSERT_EQ(i2c_reg12_read(mb(), partial_, kSensor, 1, 2, 0, &twelve), E_VEXTREL_OK);
    EXPECT_EQ(twelve, 0xABC);
    // These arguments are refused, and the output is set to VEXTREL_I2C_NO_VALUE.
    EXPECT_EQ(i2c_reg12_read(mb(), partial_, kSensor, 2, 2, 2, &twelve), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(twelve, VEXTREL_I2C_NO_VALUE);
}

}  // namespace
