// In-system programming of PMBus devices from ".isphex" files against emulated devices: refused
// files and records write nothing, the records run in order directly and through the bridge,
// NVM blocks are written with a wait for the device, and every device is reset at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "isp_file.h"
#include "pmbus_fixture.h"
#include "vextrel/log.h"
#include "vextrel/pmbus.h"

namespace {

using isptest::Bytes;
using isptest::record;
using pmbustest::kBehind;
using pmbustest::kBridge;
using pmbustest::kDirect;
using pmbustest::kPartial;

constexpr uint8_t kEe = vemu::I2cPmbusDevice::kEeData;
// kBridged holds the one address behind the bridge and kAll holds both devices; program() passes
// them with the counts 1 and 2.
const uint8_t kBridged[] = {kBehind};
const uint8_t kAll[] = {kDirect, kBehind};

class Isp : public pmbustest::PmbusBoard {
  protected:
    int32_t program(const std::string& path) {
        return lt_pmbus_insystem_programming(mb(), kPartial, path.c_str(), kBridge, kBridged, 1,
                                             kAll, 2);
    }
    // Each call overwrites the same module.isphex in the temporary directory with the records
    // encoded as Intel HEX lines.
    int32_t program_records(const std::vector<Bytes>& records) {
        return program(
            isptest::write_file("module.isphex", isptest::hex_text(isptest::concat(records))));
    }
    bool logged(const std::string& text) { return capture::text().find(text) != std::string::npos; }
    // Only writes are checked, so the reads made by slave checks or compare records do not count.
    bool nothing_written() { return direct->writes().empty() && behind->writes().empty(); }
};

TEST_F(Isp, FileNamesAndMissingFilesAreRefused) {
    // Names are judged before any open: a wrong extension and a bare ".isphex" with nothing before
    // it each get their own message.
    EXPECT_EQ(program("module.hex"), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(logged("PMBUS update - Unsuppported ISP File 'module.hex'\n"));
    EXPECT_EQ(program(".isphex"), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(logged("PMBUS update - Invalid File '.isphex'\n"));
    const std::string missing = ::testing::TempDir() + "absent.isphex";
    EXPECT_EQ(program(missing), E_VEXTREL_INTERNAL_ERROR);
    // The text after the path is the system error reason for the failed open.
    EXPECT_TRUE(logged("PMBUS update - Failed to open '" + missing + "': No such file"));
    const std::string directory = ::testing::TempDir() + "directory.isphex";
    std::filesystem::create_directories(directory);
    EXPECT_EQ(program(directory), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(logged("PMBUS update - Failed to open '" + directory + "': Is a directory"));
    EXPECT_EQ(i2c_requests(), 0u);
}

// A malformed file never reaches a device: not even the slave check reads.
TEST_F(Isp, MalformedFilesAddressNoDevice) {
    // Type 15 with address kDirect, a zero byte, command 0x01 and data 0x80; the length, including
    // the four header bytes, is 8.
    const Bytes write = record(15, {kDirect, 0, 0x01, 0x80});
    std::string bad_checksum = isptest::hex_text(write);
    // The character just before the first "\r" is the last hex digit of the first line's checksum,
    // and flipping its low bit breaks the sum.
    bad_checksum[bad_checksum.find('\r') - 1] ^= 1;
    std::string truncated = isptest::hex_text(write);
    // Removes the two hex digits of the last data byte, so the line holds one byte fewer than its
    // length field claims.
    truncated.erase(truncated.find('\r') - 4, 2);
    // "range" puts eight bytes at 0xFFFC, which runs past 0xFFFF; "length" claims 0x20 bytes in an
    // 8-byte stream; "tail" leaves two bytes after the eight-byte record.
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } table[] = {
        {"checksum", bad_checksum, "line 1: bad checksum"},
        {"truncated", truncated, "line 1: truncated record"},
        {"type", isptest::hex_line(7, 0, write) + isptest::hex_line(1, 0, {}),
         "line 1: unknown record type"},
        {"range", isptest::hex_line(0, 0xFFFC, write) + isptest::hex_line(1, 0, {}),
         "line 1: data beyond the address range"},
        {"eof", isptest::hex_line(0, 0, write), "line 2: no end-of-file record"},
        {"garbage", "#" + isptest::hex_text(write), "line 1: line does not start with ':'"},
        {"length", isptest::hex_text(Bytes{0x20, 0, 15, 0, kDirect, 0, 1, 0x80}),
         "record 1 at byte 0 runs beyond the record stream"},
        {"tail", isptest::hex_text(isptest::concat({write, Bytes{3, 0}})),
         "record 2 at byte 8 runs beyond the record stream"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(program(isptest::write_file("bad.isphex", c.text)), E_VEXTREL_INTERNAL_ERROR);
        EXPECT_TRUE(logged(c.reason));
    }
    EXPECT_EQ(i2c_requests(), 0u);
}

TEST_F(Isp, RecordCheckRefusesTheFileBeforeAnythingIsWritten) {
    const Bytes good = record(15, {kDirect, 0, 0x01, 0x80});
    // Worked address: kDirect with a high byte of 1 reads as 0x0140, which does not fit in 7 bits;
    // 0x47 is in neither address list; type 16 with four body bytes has a length of 8, which is
    // too short for it.
    const struct {
        Bytes bad;
        const char* message;
    } table[] = {
        {record(40, {kDirect, 0, 0x01}), "Record 0x0028 is not defined\n"},
        {record(2, {kDirect, 0, 0x21, 0, 0, 0}), "Unhandled RECORD Type: 0x0002 (length 10)\n"},
        {record(15, {kDirect, 1, 0x01, 0x80}),
         "Invalid slave address 0x0140. Only 7bit slave addressing is supported\n"},
        {record(15, {0x47, 0, 0x01, 0x80}),
         "PMBUS Slave 0x47 (addressed by ispfile) does not exist in "
         "addr_list_of_all_pmbus_devices parameter\n"},
        {record(16, {kDirect, 0, 0x21, 0x00}), "is too short (length 8)\n"},
    };
    for (const auto& c : table) {
        // The good record placed before the bad one still writes nothing, so the whole file is
        // checked before the first record runs.
        EXPECT_EQ(program_records({good, c.bad, good}), E_VEXTREL_INTERNAL_ERROR) << c.message;
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
    // The slave check still ran once per file, which puts it before the record check.
    EXPECT_TRUE(nothing_written());
    // Behind the bridge only the slave checks' STATUS_WORD reads went out.
    EXPECT_EQ(bridge->written_to(kBehind), Bytes(std::size(table), PMBUS_CMD_STATUS_WORD));
}

TEST_F(Isp, SlaveCheckFailsForADeviceThatDoesNotAnswerOrGarblesItsPec) {
    const Bytes good = record(15, {kDirect, 0, 0x01, 0x80});
    // A garbled PEC from the device behind the bridge fails the check with
    // E_VEXTREL_INTERNAL_ERROR, and a direct device that does not acknowledge gives
    // E_VEXTREL_I2C_NO_DEVICE.
    behind->set_corrupt_pec(true);
    EXPECT_EQ(program_records({good}), E_VEXTREL_INTERNAL_ERROR);
    behind->set_corrupt_pec(false);
    direct->set_acknowledge(false);
    EXPECT_EQ(program_records({good}), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(
        logged("Failed to access status word register @ PMBUS Device 0x41 during slave "
               "check : E_VEXTREL_INTERNAL_ERROR\n"));
    EXPECT_TRUE(
        logged("Failed to access status word register @ PMBUS Device 0x40 during slave "
               "check : E_VEXTREL_I2C_NO_DEVICE\n"));
    EXPECT_TRUE(nothing_written());
}

TEST_F(Isp, RecordsRunInOrderAndEveryDeviceIsResetAtTheEnd) {
    // This is the starting value for command 0x10; modify record 32 gives (0xF3 & 0xF0) | 0x05 =
    // 0xF5.
    behind->set_value(0, 0x10, 0xF3);
    // Two little-endian NVM words, 0x1234 and 0x5678, follow; they reach the device as two
    // separate writes.
    const Bytes block{kBehind, 0, kEe, 0x00, 0x34, 0x12, 0x78, 0x56};
    const std::vector<Bytes> records = {
        record(24, {0, 0}),                          // event BEFORE_BEGIN
        record(1, {kDirect, 0, 0x01, 1, 0x80}),      // OPERATION on, with PEC
        record(16, {kBehind, 0, 0x21, 0x66, 0x0E}),  // VOUT_COMMAND, no PEC
        record(4, {kDirect, 0, 0x01, 1, 0x80}),      // read it back
        record(5, {kBehind, 0, 0x21, 1, 0x66, 0x0E}),
        record(26, {kBehind, 0, 0x21, 0x60, 0x0E, 0xF0, 0xFF}),
        record(32, {kBehind, 0, 0x10, 1, 0x0F, 0x05}),  // modify low nibble: 0xF5
        record(10, {kDirect, 0, 0x01, 1, 0x80, 0x80}),  // loop until on
        record(9, block),                               // NVM block
        record(30, {kBehind, 0, kEe}),
        record(31, {kBehind, 0, kEe}),
        record(13, {0, 0, 0, 2, 0}),  // 2 ms
        record(27, {}),
        record(24, {17, 0}),
        record(12, {kBehind, 0, 0x79, 1, 0}),  // poll after 1 ms
    };
    // Each NVM word keeps the device busy for 120 ms, so the second word has to wait for the
    // first.
    behind->set_busy_time(std::chrono::milliseconds(120));
    // System debug output is needed for the per-record lines, and the mask is reset before the
    // assertion so that a failure cannot leave it set.
    vextrel_set_debug_mask(VEXTREL_DEBUG_SYSTEM);
    const int32_t rc = program_records(records);
    vextrel_set_debug_mask(0);
    ASSERT_EQ(rc, E_VEXTREL_OK) << capture::text();

    // Reads and compares leave no writes: the direct device sees the PEC OPERATION write and its
    // reset, and the device behind the bridge sees VOUT_COMMAND, the modified 0x10, two NVM words
    // and its reset.
    const auto d = direct->writes(), b = behind->writes();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].command, 0x01);
    EXPECT_TRUE(d[0].pec);
    EXPECT_EQ(d[1].command, PMBUS_CMD_MFR_RESET);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0].command, 0x21);
    EXPECT_FALSE(b[0].pec);
    EXPECT_EQ(b[1].command, 0x10);
    EXPECT_EQ(b[1].data, Bytes{0xF5});
    EXPECT_EQ(b[2].data, (Bytes{0x34, 0x12}));
    EXPECT_EQ(b[3].data, (Bytes{0x78, 0x56}));
    EXPECT_EQ(b[4].command, PMBUS_CMD_MFR_RESET);
    EXPECT_EQ(behind->nvm(), (std::vector<uint16_t>{0x1234, 0x5678}));
    EXPECT_EQ(behind->writes_while_busy(), 0u);  // the player waited after each NVM word

    EXPECT_TRUE(logged(" LT PMBUS Module INSYSTEM Update Event : BEFORE_BEGIN\n"));
    EXPECT_TRUE(logged(" LT PMBUS Module INSYSTEM Update Event : INSYSTEM_CHIP_BEFORE_PROGRAM\n"));
    // "(2/15)" places this record among the fifteen in the file.
    EXPECT_TRUE(
        logged("  Processing Record (2/15) PMBUS_WRITE_BYTE                  : write to "
               "slave  : 0x40, cmd : 0x01, byte : 1\n"));
    EXPECT_TRUE(logged(" LT PMBUS Module INSYSTEM Update : Reset Module 2 of 2\n"));
    EXPECT_TRUE(logged(" LT PMBUS Module INSYSTEM Update : Finished successfully\n"));
}

TEST_F(Isp, AWriteToAGlobalAddressGoesOutOnBothSidesOfTheBridge) {
    // A device at the global address sits on each side of the bridge, and the single record has to
    // reach both.
    auto global_direct = std::make_shared<vemu::I2cPmbusDevice>(PMBUS_GLOBAL_ADDRESS_B);
    auto global_behind = std::make_shared<vemu::I2cPmbusDevice>(PMBUS_GLOBAL_ADDRESS_B);
    sys.i2c(0).add(pmbustest::at(PMBUS_GLOBAL_ADDRESS_B), global_direct);
    bridge->attach(PMBUS_GLOBAL_ADDRESS_B, global_behind);
    ASSERT_EQ(program_records({record(15, {PMBUS_GLOBAL_ADDRESS_B, 0, 0x10, 0x80})}), E_VEXTREL_OK);
    for (auto* dev : {global_direct.get(), global_behind.get()}) {
        ASSERT_EQ(dev->writes().size(), 1u);
        EXPECT_EQ(dev->writes()[0].command, 0x10);
    }
}

TEST_F(Isp, AFailingRecordStopsTheProgrammingWithoutReset) {
    // The read-back of OPERATION expects 0x80 while the device holds 0, so the later write never
    // happens and no reset is sent either.
    const std::vector<Bytes> records = {
        record(4, {kDirect, 0, 0x01, 1, 0x80}),  // OPERATION is 0
        record(15, {kDirect, 0, 0x01, 0x80}),
    };
    EXPECT_EQ(program_records(records), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(
        logged("Compare failed during update of PSU 0x40 (byte 0, cmd 0x01, read 0x00, "
               "expected 0x80)\n"));
    EXPECT_TRUE(nothing_written());
}

TEST_F(Isp, NvmBlocksMustBeWrittenAndVerifiedForTheirOwnDevice) {
    // A one-word block (0x0001); a second block arriving before the first was written is refused.
    const Bytes block{kBehind, 0, kEe, 0, 1, 0};
    EXPECT_EQ(program_records({record(9, block), record(9, block)}), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(logged("NVM Data will be overwritten before writting it to device\n"));
    EXPECT_TRUE(nothing_written());
    const Bytes other{kDirect, 0, kEe, 0, 1, 0};
    // The block names kDirect (0x40) while the write record names kBehind (0x41).
    EXPECT_EQ(program_records({record(9, other), record(30, {kBehind, 0, kEe})}),
              E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(
        logged("PMBUS_WRITE_EE_DATA: address in NVM_DATA block : 0x.40 does not match "
               "with required address in current record 0x41\n"));

    // A block replaced before it was verified is counted, and verifying the new block against
    // what the device holds fails at its first word.
    const Bytes written{kBehind, 0, kEe, 0, 0x11, 0x22}, other_data{kBehind, 0, kEe, 0, 0x33, 0x22};
    EXPECT_EQ(program_records({record(9, written), record(30, {kBehind, 0, kEe}),
                               record(9, other_data), record(31, {kBehind, 0, kEe})}),
              E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(logged("NVM Data will be overwritten before verifying with device\n"));
    EXPECT_TRUE(
        logged("Compare failed during update of PSU 0x41 (byte 0, cmd 0xBF, read 0x11, "
               "expected 0x33)\n"));
    // Only the first block's word, 0x2211, reached the device; the replacement block was never
    // written.
    EXPECT_EQ(behind->nvm(), std::vector<uint16_t>{0x2211});
}

// 199 polls 50 ms apart: about ten seconds.
TEST_F(Isp, ADeviceThatStaysBusyAfterAnNvmWriteTimesOut) {
    behind->set_busy_time(std::chrono::hours(1));
    // A two-word block, where the wait after the first word never ends.
    const Bytes block{kBehind, 0, kEe, 0, 1, 0, 2, 0};
    EXPECT_EQ(program_records({record(9, block), record(30, {kBehind, 0, kEe})}),
              E_VEXTREL_TIMEOUT);
    EXPECT_TRUE(
        logged("Timeout during wait until NVM is not busy at PSU 0x41: E_VEXTREL_TIMEOUT\n"));
    EXPECT_EQ(behind->nvm().size(), 1u);  // the second word was never sent
}

}  // namespace
