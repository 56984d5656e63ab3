// Identification PROMs read and written through the management controller.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

using boardtest::EmuSystem;
using boardtest::Host;
using boardtest::prom_image;

// The emulator paths give each board's I2C route ending in the PROM's address 0x50; the prompaths
// below name the same three boards in the same order, as the first test confirms by reading each
// one's name.
const vemu::I2cPath kModule = {0, 0, 0x50};         // FPGA module on site 0
const vemu::I2cPath kCable = {1, 2, 0, 0x50};       // cable on connector 2 of site 1
const vemu::I2cPath kStacked = {1, 2, 1, 0, 0x50};  // board stacked on the cable
// The cable and the board stacked on it share connector 6 and differ only in level (1 and 2),
// while the module sits at level 0.
vextrel_prompath module_path{0, 0, 0}, cable_path{0, 6, 1}, stacked_path{0, 6, 2};

class IdpromIo : public ::testing::Test {
  protected:
    // The PROMs must be on the emulated bus before the Host is made and the scan runs, or the scan
    // would not list them; the PROM behind hop 4 is the motherboard's own.
    IdpromIo() {
        sys_.i2c(0)
            .add_prom({4, 0x50}, prom_image(0, "SLT4-R2"))
            .add_prom(kModule, prom_image(10, "module"))
            .add_prom(kCable, prom_image(3, "cable"))
            .add_prom(kStacked, prom_image(12, "eb"));
        host_ = std::make_unique<Host>(sys_);
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_EQ(__xr_vextrel_system_scan(h()), E_VEXTREL_OK);
    }
    vextrel_handle* h() { return host_->handle(); }
    // Reaches the emulated device directly, so a test can inspect or replace its raw bytes without
    // going through the library.
    std::shared_ptr<vemu::I2cIdprom> prom(const vemu::I2cPath& p) {
        return sys_.i2c(0).get<vemu::I2cIdprom>(p);
    }

    EmuSystem sys_{1};
    std::unique_ptr<Host> host_;
};

TEST_F(IdpromIo, ReadsEachBoardsOwnProm) {
    const std::pair<vextrel_prompath*, const char*> boards[] = {
        {&module_path, "module"}, {&cable_path, "cable"}, {&stacked_path, "eb"}};
    for (const auto& [path, name] : boards) {
        idprom r{};
        // The name is streamed so a failure tells which of the three boards went wrong.
        ASSERT_EQ(vextrel_read_idprom(h(), path, &r), E_VEXTREL_OK) << name;
        EXPECT_STREQ(r.name, name);
    }
}

TEST_F(IdpromIo, WriteThenReadGivesTheRecordBack) {
    idprom r{};
    ASSERT_EQ(read_idprom(h(), &stacked_path, &r), E_VEXTREL_OK);
    std::strcpy(r.serial_no, "NEW-SERIAL-42");
    r.board_data.eb_v3.millivolt_default = 1800;
    r.board_data.eb_v3.top_connector_count = 1;
    r.board_data.eb_v3.top_connectors[0] = {2, 0x41};
    // The CRC is set only after every other edit, since it is computed from the record's final
    // contents.
    r.crc = idprom_crc(&r);
    ASSERT_EQ(write_idprom_via_mbox(h(), &r, &stacked_path), E_VEXTREL_OK);
    // The expected bytes come from the library's own encoder, so the check is that the PROM ends
    // up holding exactly the encoded record.
    std::vector<uint8_t> expected(IDPROM_IMAGE_SIZE);
    idprom_encode(&r, expected.data());
    EXPECT_EQ(prom(kStacked)->image(), expected);
    // The cable shares connector 6 with the stacked board, so this shows the write reached only
    // the one level it named.
    EXPECT_EQ(prom(kCable)->image(), prom_image(3, "cable"));  // its neighbour is untouched

    idprom back{};
    ASSERT_EQ(read_idprom(h(), &stacked_path, &back), E_VEXTREL_OK);
    EXPECT_STREQ(back.serial_no, "NEW-SERIAL-42");
    EXPECT_EQ(back.board_data.eb_v3.millivolt_default, 1800);
    EXPECT_EQ(back.board_data.eb_v3.top_connectors[0].relative_position, 0x41);
}

TEST_F(IdpromIo, DamagedImagesAreReportedWithoutMessage) {
    auto crc_broken = prom_image(3, "cable");
    // Flipping one bit changes the content but leaves the stored CRC as it was, so only the CRC
    // check can fail.
    crc_broken[72] ^= 0x01;  // a serial number byte
    // The third argument builds the image with version 8 in place of the default.
    auto old_version = prom_image(3, "cable", 8);
    auto unknown_type = prom_image(14, "cable");
    struct Damage {
        std::vector<uint8_t> image;
        int32_t status;
    };
    const Damage table[] = {{crc_broken, E_VEXTREL_IDPROM_CRC_INVALID},
                            {old_version, E_VEXTREL_IDPROM_WRONG_VERSION},
                            {unknown_type, E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE}};
    for (const Damage& d : table) {
        prom(kCable)->set_image(d.image);
        // Each read gets its own capture scope, so the log text checked belongs to that read
        // alone.
        capture::Scope log;
        idprom r{};
        EXPECT_EQ(read_idprom(h(), &cable_path, &r), d.status);
        // Of the three kinds of damage, only an unknown board type writes a message; the CRC and
        // version failures stay silent.
        const bool quiet = d.status != E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE;
        EXPECT_EQ(capture::text().empty(), quiet) << capture::text();
    }
    // A bad CRC still leaves the decoded record for the caller to show.
    prom(kCable)->set_image(crc_broken);
    idprom r{};
    EXPECT_EQ(read_idprom(h(), &cable_path, &r), E_VEXTREL_IDPROM_CRC_INVALID);
    EXPECT_STREQ(r.name, "cable");
}

TEST_F(IdpromIo, RefusedAndFailedExchanges) {
    // Write requests are counted before the refusals and compared after them, which shows that
    // neither refused record was sent to the controller.
    const size_t writes = sys_.requests(0, MBOX_MSGTYPE_IDPROM_WRITE);
    idprom r{};
    ASSERT_EQ(read_idprom(h(), &cable_path, &r), E_VEXTREL_OK);
    r.board_type = 14;
    EXPECT_EQ(write_idprom_via_mbox(h(), &r, &cable_path), E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE);
    r.board_type = 3;
    // Only the size is wrong here, since the board type was restored to a known one just before.
    r.struct_size = 255;
    EXPECT_EQ(write_idprom_via_mbox(h(), &r, &cable_path), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(sys_.requests(0, MBOX_MSGTYPE_IDPROM_WRITE), writes);

    // Nothing answers at connector 5, so the path itself is reported as missing.
    vextrel_prompath nowhere{0, 5, 1};
    EXPECT_EQ(read_idprom(h(), &nowhere, &r), E_VEXTREL_I2C_PATH_NOT_EXISTING);

    // An answer shorter than an image is not decoded.
    sys_.boards[0].fw->script_next({vemu::mgmt_packet(
        {MBOX_MSGTYPE_IDPROM_READ, MBOX_STATUS_ACK, 0, 100}, std::vector<uint8_t>(100, 0))});
    // The scripted answer is acknowledged but carries 100 bytes, fewer than an image, so the read
    // fails as a mailbox error instead of decoding.
    EXPECT_EQ(read_idprom(h(), &cable_path, &r), E_VEXTREL_ARM_MBOX_ERROR);

    // The controller's error name is turned into the matching library status.
    sys_.boards[0].fw->fail_next(MBOX_MSGTYPE_IDPROM_READ, "E_I2C_NO_DEVICE");
    EXPECT_EQ(read_idprom(h(), &cable_path, &r), E_VEXTREL_I2C_NO_DEVICE);
}

}  // namespace
