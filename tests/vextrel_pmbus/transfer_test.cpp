// PMBus transfers and accessors against emulated devices, directly and through a bridge: the PEC
// in both directions, pages, the limits and refusals, power-good in STATUS_WORD.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pmbus_fixture.h"
#include "vextrel/i2c.h"
#include "vextrel/pmbus.h"

namespace {

using pmbustest::kBehind;
using pmbustest::kBridge;
using pmbustest::kDirect;
using pmbustest::kPartial;

// The two ways to a device: (bridge flag, device address, model).
class PmbusPath : public pmbustest::PmbusBoard, public ::testing::WithParamInterface<int> {
  protected:
    // The test parameter, 0 or 1, is passed unchanged as the bridge flag of every _bridge call and
    // picks the device below.
    int via() const { return GetParam(); }
    uint8_t dev() const { return via() ? kBehind : kDirect; }
    // Returns the emulated device on the selected path, so the assertions look at the device that
    // actually got the traffic.
    vemu::I2cPmbusDevice& model() { return via() ? *behind : *direct; }
};

TEST_P(PmbusPath, AccessorWritesReachTheDeviceWithTheirPec) {
    // The first pass sends without PEC and the second with it, four writes each. So the device
    // records writes 0-3 without PEC and 4-7 with it.
    for (int pec = 0; pec <= 1; ++pec) {
        ASSERT_EQ(pmbus_set_operation_bridge(mb(), kPartial, kBridge, via(), dev(), 0x80, pec),
                  E_VEXTREL_OK);
        ASSERT_EQ(pmbus_set_vout_value_bridge(mb(), kPartial, kBridge, via(), dev(),
                                              PMBUS_VOUT_MARGIN_LOW, 0x1234, pec),
                  E_VEXTREL_OK);
        ASSERT_EQ(pmbus_set_fault_response_bridge(mb(), kPartial, kBridge, via(), dev(),
                                                  PMBUS_FAULT_IOUT_OC, 0xC0, 0x07, pec),
                  E_VEXTREL_OK);
        ASSERT_EQ(pmbus_clear_faults_bridge(mb(), kPartial, kBridge, via(), dev(), pec),
                  E_VEXTREL_OK);
    }
    // Both passes write the same values, so the stored values cannot tell the passes apart. Only
    // the pec flags of the recorded writes can.
    EXPECT_EQ(model().value(0, PMBUS_CMD_OPERATION), 0x80);
    EXPECT_EQ(model().value(0, PMBUS_CMD_VOUT_MARGIN_LOW), 0x1234);
    EXPECT_EQ(model().value(0, PMBUS_CMD_IOUT_OC_FAULT_RESPONSE), 0xC3);
    // Zero failures means the device checked the PEC of each of the four writes that carried one
    // and accepted it.
    EXPECT_EQ(model().pec_failures(), 0u);
    const auto writes = model().writes();
    ASSERT_EQ(writes.size(), 8u);
    for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].pec, i >= 4) << i;
    // The fourth write of the first pass is CLEAR_FAULTS, which is sent as a bare command with no
    // data bytes.
    EXPECT_EQ(writes[3].command, PMBUS_CMD_CLEAR_FAULTS);
    EXPECT_TRUE(writes[3].data.empty());
}

TEST_P(PmbusPath, ReadsCheckThePecOverTheWholeTransaction) {
    model().set_value(0, PMBUS_CMD_MFR_E5, 0xBEEF);
    // As a signed 16-bit value 0xFFF0 is -16, which checks that READ_IOUT comes back signed.
    model().set_value(0, PMBUS_CMD_READ_IOUT, 0xFFF0);
    uint16_t word = 0;
    int16_t current = 0;
    ASSERT_EQ(pmbus_read_mfr_e5_bridge(mb(), kPartial, kBridge, via(), dev(), &word, 1),
              E_VEXTREL_OK);
    EXPECT_EQ(word, 0xBEEF);
    ASSERT_EQ(pmbus_read_iout_bridge(mb(), kPartial, kBridge, via(), dev(), &current, 1),
              E_VEXTREL_OK);
    EXPECT_EQ(current, -16);

    // A wrong PEC byte fails the read and leaves the caller's value alone; without the PEC the
    // same answer is taken.
    model().set_corrupt_pec(true);
    // The sentinel shows whether the failed read wrote to the output. It stays 0x5555 only if the
    // bad answer is thrown away.
    word = 0x5555;
    EXPECT_EQ(pmbus_read_mfr_e5_bridge(mb(), kPartial, kBridge, via(), dev(), &word, 1),
              E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(word, 0x5555);
    EXPECT_NE(capture::text().find("PEC ERROR during pmbus read\n"), std::string::npos);
    // With the PEC flag 0 the host does not check the corrupted byte, so the same answer goes
    // through and word becomes 0xBEEF.
    EXPECT_EQ(pmbus_read_mfr_e5_bridge(mb(), kPartial, kBridge, via(), dev(), &word, 0),
              E_VEXTREL_OK);
    EXPECT_EQ(word, 0xBEEF);
}

TEST_P(PmbusPath, PagedTransfersAddressOnePage) {
    // Sent low byte first, {0x00, 0x14} ends up as the word 0x1400 on the device.
    const uint8_t value[2] = {0x00, 0x14};
    ASSERT_EQ(pmbus_write_paged(mb(), kPartial, kBridge, via(), dev(), 1, PMBUS_CMD_VOUT_COMMAND,
                                value, 2, 1),
              E_VEXTREL_OK);
    EXPECT_EQ(model().value(1, PMBUS_CMD_VOUT_COMMAND), 0x1400);
    EXPECT_EQ(model().value(0, PMBUS_CMD_VOUT_COMMAND), 0);
    // The last recorded write is VOUT_COMMAND itself, carrying its PEC, so any page selection
    // happened before it.
    EXPECT_EQ(model().writes().back().command, PMBUS_CMD_VOUT_COMMAND);
    EXPECT_TRUE(model().writes().back().pec);

    // Through the bridge the read is one PAGE_PLUS_READ process call answered with its byte
    // count; directly the page is selected first and the device stays on it.
    uint8_t in[3] = {0, 0, 0};
    // The bridged answer starts with a byte count, so it needs one byte more than the two data
    // bytes.
    const uint32_t count = via() ? 3 : 2;
    ASSERT_EQ(pmbus_read_paged(mb(), kPartial, kBridge, via(), dev(), 1, PMBUS_CMD_VOUT_COMMAND, in,
                               count, 1),
              E_VEXTREL_OK);
    const std::vector<uint8_t> expected =
        via() ? std::vector<uint8_t>{2, 0x00, 0x14} : std::vector<uint8_t>{0x00, 0x14};
    EXPECT_EQ(std::vector<uint8_t>(in, in + count), expected);
    // The bridged PAGE_PLUS_READ does not move the device off page 0, while the direct path's page
    // select leaves it on page 1.
    EXPECT_EQ(model().page(), via() ? 0u : 1u);

    // Page -1 is a plain transfer on the current page.
    ASSERT_EQ(pmbus_write_paged(mb(), kPartial, kBridge, via(), dev(), PMBUS_NO_PAGE,
                                PMBUS_CMD_VOUT_MARGIN_HIGH, value, 2, 0),
              E_VEXTREL_OK);
    // Since the current page differs by path (0 bridged, 1 direct), the check reads back the page
    // the device reports.
    EXPECT_EQ(model().value(model().page(), PMBUS_CMD_VOUT_MARGIN_HIGH), 0x1400);
}

TEST_P(PmbusPath, VoutAllWritesTheLimitsLowestFirst) {
    uint16_t values[PMBUS_VOUT_ALL_COUNT];
    // values[t] = 0x100 + t tags each slot. The checks then show which command got which slot:
    // slot 0 to 0x21, slot 4 to 0x40, slot 6 to 0x44.
    for (int t = 0; t < PMBUS_VOUT_ALL_COUNT; ++t) values[t] = static_cast<uint16_t>(0x100 + t);
    ASSERT_EQ(pmbus_set_vout_all_bridge(mb(), kPartial, kBridge, via(), dev(), values, 1),
              E_VEXTREL_OK);
    std::vector<uint8_t> order;
    for (const auto& w : model().writes()) {
        order.push_back(w.command);
        EXPECT_EQ(w.data.size(), 2u);
    }
    // In PMBus command codes the order is UV fault, UV warn, margin low, VOUT_COMMAND, margin
    // high, OV warn, OV fault, so the thresholds go from lowest to highest. Every write carries a
    // 2-byte word.
    EXPECT_EQ(order, (std::vector<uint8_t>{0x44, 0x43, 0x26, 0x21, 0x25, 0x42, 0x40}));
    EXPECT_EQ(model().value(0, 0x44), 0x106);
    EXPECT_EQ(model().value(0, 0x21), 0x100);
    EXPECT_EQ(model().value(0, 0x40), 0x104);
}

TEST_P(PmbusPath, PowerGoodFollowsOperationLimitsAndTheStuckRailKnob) {
    auto status = [&] {
        uint16_t word = 0;
        EXPECT_EQ(pmbus_read_status_word_bridge(mb(), kPartial, kBridge, via(), dev(), &word, 1),
                  E_VEXTREL_OK);
        // The bit is active when power is not good, so status() returns true when the rail is not
        // good.
        return word & PMBUS_STATUS_WORD_POWER_GOOD_N;
    };
    // By the slot mapping above, VOUT_COMMAND gets 0x0D99, the OV fault limit 0x0F00 and the UV
    // fault limit 0x0C66.
    uint16_t limits[PMBUS_VOUT_ALL_COUNT] = {0x0D99, 0x0E00, 0x0D00, 0x0E66,
                                             0x0F00, 0x0C00, 0x0C66};
    ASSERT_EQ(pmbus_set_vout_all_bridge(mb(), kPartial, kBridge, via(), dev(), limits, 1),
              E_VEXTREL_OK);
    EXPECT_TRUE(status());  // off
    ASSERT_EQ(pmbus_set_operation_bridge(mb(), kPartial, kBridge, via(), dev(), 0x80, 1),
              E_VEXTREL_OK);
    EXPECT_FALSE(status());
    uint16_t vout = 0;
    ASSERT_EQ(pmbus_read_vout_bridge(mb(), kPartial, kBridge, via(), dev(), &vout, 1),
              E_VEXTREL_OK);
    // VOUT reads back the commanded 0x0D99 once the rail is on.
    EXPECT_EQ(vout, 0x0D99);
    ASSERT_EQ(pmbus_set_vout_value_bridge(mb(), kPartial, kBridge, via(), dev(), PMBUS_VOUT_COMMAND,
                                          0x0F80, 1),
              E_VEXTREL_OK);
    // 0x0F80 is above the OV fault limit of 0x0F00, so power-good drops again.
    EXPECT_TRUE(status());  // above the OV fault limit
    ASSERT_EQ(pmbus_set_vout_value_bridge(mb(), kPartial, kBridge, via(), dev(), PMBUS_VOUT_COMMAND,
                                          0x0D99, 1),
              E_VEXTREL_OK);
    // After VOUT is back at 0x0D99 the rail is within its limits again, so only the stuck-rail
    // knob can keep power-good off.
    model().set_never_good(0, true);
    EXPECT_TRUE(status());
}

TEST_P(PmbusPath, ADeviceThatDoesNotAcknowledgeFails) {
    model().set_acknowledge(false);
    uint8_t common = 0;
    // The refusal's status depends on the path: a missing acknowledge behind the bridge comes back
    // as a plugin call error.
    const int32_t expected = via() ? E_VEXTREL_PLUGIN_CALL_ERROR : E_VEXTREL_I2C_NO_DEVICE;
    EXPECT_EQ(pmbus_read_mfr_common_bridge(mb(), kPartial, kBridge, via(), dev(), &common, 1),
              expected);
    EXPECT_EQ(pmbus_mfr_reset_bridge(mb(), kPartial, kBridge, via(), dev(), 1), expected);
    // Neither call left a recorded write on the device, so the reset never reached it.
    EXPECT_TRUE(model().writes().empty());
}

TEST_P(PmbusPath, StoreLeavesTheDeviceBusyUntilItsNvmIsWritten) {
    // For 300 ms after a store the device reports itself busy. The 350 ms sleep below waits out
    // that time with 50 ms to spare.
    model().set_busy_time(std::chrono::milliseconds(300));
    uint8_t common = 0;
    ASSERT_EQ(pmbus_store_user_all_bridge(mb(), kPartial, kBridge, via(), dev(), 1), E_VEXTREL_OK);
    ASSERT_EQ(pmbus_read_mfr_common_bridge(mb(), kPartial, kBridge, via(), dev(), &common, 1),
              E_VEXTREL_OK);
    EXPECT_FALSE(common & PMBUS_MFR_COMMON_NOT_BUSY);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(pmbus_read_mfr_common_bridge(mb(), kPartial, kBridge, via(), dev(), &common, 1),
              E_VEXTREL_OK);
    EXPECT_TRUE(common & PMBUS_MFR_COMMON_NOT_BUSY);
    // What was stored comes back with a restore.
    ASSERT_EQ(pmbus_set_write_protect_bridge(mb(), kPartial, kBridge, via(), dev(), 0x80, 1),
              E_VEXTREL_OK);
    // A busy time of zero lets the restore take effect at once, before WRITE_PROTECT is read back.
    model().set_busy_time(std::chrono::milliseconds(0));
    ASSERT_EQ(pmbus_restore_user_all_bridge(mb(), kPartial, kBridge, via(), dev(), 1),
              E_VEXTREL_OK);
    // WRITE_PROTECT was 0 when the store ran, so the restore undoes the later 0x80.
    EXPECT_EQ(model().value(0, PMBUS_CMD_WRITE_PROTECT), 0);
}

INSTANTIATE_TEST_SUITE_P(DirectAndBridged, PmbusPath, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Bridge" : "Direct"; });

using PmbusRefusals = pmbustest::PmbusBoard;

// Each call is refused before any I2C read or write goes to the mailbox, which the request count
// of zero confirms.
TEST_F(PmbusRefusals, BadArgumentsSendNothing) {
    uint8_t data[512] = {0};
    uint16_t word = 0;
    uint8_t byte = 0;
    // Pages 256 and -1 are refused by set_page, and the paged calls refuse 256 and -2.
    EXPECT_EQ(pmbus_set_page(mb(), kPartial, kDirect, 256, 1), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(pmbus_set_page(mb(), kPartial, kDirect, -1, 1), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(pmbus_write_paged(mb(), kPartial, 0, 0, kDirect, 256, 0x21, data, 2, 1),
              E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(pmbus_read_paged(mb(), kPartial, kBridge, 1, kBehind, -2, 0x21, data, 2, 1),
              E_VEXTREL_INTERNAL_ERROR);
    // A 254-byte data block is refused on the paged write even though the 512-byte buffer could
    // hold it.
    EXPECT_EQ(pmbus_write_paged(mb(), kPartial, 0, 0, kDirect, 0, 0x21, data, 254, 1),
              E_VEXTREL_WRONG_PARAMETER);
    // Output types 8 and -1 fail to identify a voltage type. Fault response type 3 logs the second
    // message checked below.
    EXPECT_EQ(pmbus_set_vout_value(mb(), kPartial, kDirect, 8, 0x1000, 1),
              E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(pmbus_set_vout_value(mb(), kPartial, kDirect, -1, 0x1000, 1),
              E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(pmbus_set_fault_response(mb(), kPartial, kDirect, 3, 0, 0, 1),
              E_VEXTREL_INTERNAL_ERROR);
    // STATUS_WORD is a two-byte command, and the byte reader refuses it.
    EXPECT_EQ(pmbus_read_status_byte(mb(), kPartial, kDirect, PMBUS_CMD_STATUS_WORD, &byte, 1),
              E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(pmbus_write(mb(), kPartial, 0, 0, kDirect, 0x21, data, 510, 1),
              E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(pmbus_read(mb(), kPartial, 0, 0, kDirect, 0x21, data, 509, 1),
              E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(pmbus_read_paged(mb(), kPartial, kBridge, 1, kBehind, 1, 0x21, data, 0xFFFFFFFEu, 1),
              E_VEXTREL_WRONG_PARAMETER);
    // A null output pointer and a null motherboard are both reported as a missing handle.
    EXPECT_EQ(pmbus_read_vout(mb(), kPartial, kDirect, nullptr, 1), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(pmbus_read_status_word(nullptr, kPartial, kDirect, &word, 1),
              E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(i2c_requests(), 0u);
    const std::string text = capture::text();
    EXPECT_NE(text.find("ERROR Invalid page number (256)\n"), std::string::npos);
    EXPECT_NE(text.find("ERROR Invalid page number (-2)\n"), std::string::npos);
    EXPECT_NE(text.find("Failed to identify voltage type\n"), std::string::npos);
    EXPECT_NE(text.find("Failed to Response voltage type\n"), std::string::npos);
}

TEST_F(PmbusRefusals, AWrongPecFromTheHostIsDroppedByTheDevice) {
    // The check runs on the device side too: a write whose PEC byte does not match is refused.
    const uint8_t bad[2] = {0x80, 0x00};
    // A raw two-byte write of OPERATION makes 0x00 the PEC byte. It does not match, so the device
    // counts a failure and keeps OPERATION at 0.
    ASSERT_EQ(mbox_i2c_write(mb(), kPartial, kDirect, PMBUS_CMD_OPERATION, bad, 2), E_VEXTREL_OK);
    EXPECT_EQ(direct->pec_failures(), 1u);
    EXPECT_EQ(direct->value(0, PMBUS_CMD_OPERATION), 0);
    uint8_t cml = 0;
    ASSERT_EQ(pmbus_read_status_byte(mb(), kPartial, kDirect, PMBUS_CMD_STATUS_CML, &cml, 1),
              E_VEXTREL_OK);
    // 0x20 is the STATUS_CML bit that PMBus uses for a PEC failure. CLEAR_FAULTS then clears it to
    // 0.
    EXPECT_EQ(cml, 0x20);
    ASSERT_EQ(pmbus_clear_faults(mb(), kPartial, kDirect, 1), E_VEXTREL_OK);
    ASSERT_EQ(pmbus_read_status_byte(mb(), kPartial, kDirect, PMBUS_CMD_STATUS_CML, &cml, 1),
              E_VEXTREL_OK);
    EXPECT_EQ(cml, 0);
}

}  // namespace
