/*
 * Exercises the IDPROM codec that maps an idprom record to and from its fixed-size image. sample
 * builds one record per board type with distinctive field values and sets its CRC last. encode
 * wraps idprom_encode into an Image and reports a failed status. The tests check round trips, byte
 * offsets, which bytes the CRC covers, that version and board type are checked before the CRC,
 * that oversized counts are clamped and refused, the speed-grade accessors, and printing, which
 * writes the record to standard output while errors go through the message handler.
 */
#include "vextrel/idprom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "boardio/crc16_kermit.h"
#include "capture_handler.h"
#include "vextrel/errors.h"

namespace {

using Image = std::array<uint8_t, IDPROM_IMAGE_SIZE>;

// Gives each slot distinct values: base 1000 yields 1000, 1100 and -1000 after the connector byte,
// so the negative one exercises signed 16-bit encoding.
void fill_voltage(idprom_voltage& v, uint8_t connector, int16_t base) {
    v = {connector, base, static_cast<int16_t>(base + 100), static_cast<int16_t>(-base)};
}

// A record of `type` with every field of its layout set to a distinct value and a valid CRC.
idprom sample(uint8_t type) {
    idprom r;
    // Zeroing first leaves every byte not set below at 0, so the CRC and the re-encoded image are
    // reproducible.
    std::memset(&r, 0, sizeof r);
    // 254 makes the CRC span image bytes 2 to 253, as the raw CRC in the top-slot test computes
    // it.
    r.struct_size = 254;
    r.prom_version = 5;
    r.board_type = type;
    std::strcpy(r.size, "A1B2V1");
    std::strcpy(r.vendor, "0123456789abcdef");  // fills its field: no NUL in the image
    std::strcpy(r.name, "SLT4-R3");
    std::strcpy(r.serial_no, "SN-0042");
    r.revision_major = 3;
    r.revision_minor = 9;
    auto& d = r.board_data;
    switch (type) {
        case 1:
            std::strcpy(d.fm_v1.exact_type, "DEVICE-1");
            // The aggregate's {} resets exact_type, so the name is copied again after it.
            d.fm_v1 = {{}, 2, 900, 1100, 1000, 95};
            std::strcpy(d.fm_v1.exact_type, "DEVICE-1");
            break;
        case 7:
            std::strcpy(d.fm_v2.exact_type, "DEVICE-7");
            d.fm_v2.speed_grade = 3;
            d.fm_v2.over_temperature_shutdown = 100;
            // All 14 slots are filled, the most that fit: 7-byte slots from offset 158 end at byte
            // 255.
            d.fm_v2.connector_count = IDPROM_FM_V2_MAX_CONNECTORS;
            for (int i = 0; i < IDPROM_FM_V2_MAX_CONNECTORS; ++i) {
                fill_voltage(d.fm_v2.connectors[i], static_cast<uint8_t>(i), 1000 + i);
            }
            break;
        case 10:
            d.fm_v3.fpga_vendor = IDPROM_FPGA_VENDOR_INTEL;
            std::strcpy(d.fm_v3.exact_type, "DEVICE-10");
            d.fm_v3.temperature_grade = 'E';
            d.fm_v3.over_temperature_shutdown = 90;
            // Thirteen 7-byte slots from offset 158 end at 248, and the Intel data follows at 249.
            d.fm_v3.connector_count = IDPROM_FM_V3_MAX_CONNECTORS;
            for (int i = 0; i < IDPROM_FM_V3_MAX_CONNECTORS; ++i) {
                fill_voltage(d.fm_v3.connectors[i], static_cast<uint8_t>(0x10 + i), 1200 + i);
            }
            d.fm_v3.vendor_data.intel = {2, 'V', 3};
            break;
        case 11:
            d.fm_v4.fpga_vendor = IDPROM_FPGA_VENDOR_XILINX;
            std::strcpy(d.fm_v4.exact_type, "DEVICE-11-WITH-A-32-CHAR-NAME-XX");
            d.fm_v4.temperature_grade = 'I';
            d.fm_v4.over_temperature_shutdown = 85;
            // Two single connectors plus three grouped ones print as five connectors.
            d.fm_v4.connector_count = 2;
            d.fm_v4.group_connector_count = 3;
            for (int i = 0; i < IDPROM_FM_V4_SINGLE_SLOTS; ++i) {
                fill_voltage(d.fm_v4.connectors[i], static_cast<uint8_t>(i), 1500 + i);
            }
            for (int i = 0; i < IDPROM_FM_V4_GROUP_SLOTS; ++i) {
                fill_voltage(d.fm_v4.groups[i], static_cast<uint8_t>(i + 1), 1800 + i);
            }
            for (int i = 0; i < IDPROM_FM_V4_GROUPED_MAX; ++i) {
                // The 32 kind bytes cycle through 32 to 39 and occupy offsets 218 to 249.
                d.fm_v4.group_kinds[i] = static_cast<uint8_t>(32 + i % 8);
            }
            std::strcpy(d.fm_v4.vendor_data.xilinx, "H1");
            break;
        case 2:
            std::strcpy(d.eb_v1.relative_connector_position, "a1");
            d.eb_v1 = {"a1", 1, 1, 1200, 3300, 1800, 1, "user text"};
            break;
        case 8:
            // Three top connectors, each a type and a 16-bit relative position. 0x4125 is not an
            // R1 code, which the print test relies on.
            d.eb_v2 = {"b2", 2, 1,        1000, 2000,
                       1500, 1, "user 8", 3,    {{1, 0x0000}, {2, 0x0013}, {2, 0x4125}}};
            break;
        case 12:
        case 13:
            // Types 12 and 13 share the v3 layout, and only two of its three top-connector slots
            // are used here.
            d.eb_v3 = {"a1b2v1xyz0", 2, 1,         1100, 2100,
                       1600,         1, "user 12", 2,    {{2, 0x0001}, {1, 0x0023}, {}}};
            break;
        case 3:
        case 6:
            d.cable = {2, 7, 1200, 2500, 1800, 0};
            break;
        case 9:
            d.cable_v2 = {1, 4, 1000, 1200, 1100, 2};
            break;
        default:
            break;
    }
    // The CRC is computed after every field is set, since it depends on all the bytes it covers.
    r.crc = idprom_crc(&r);
    return r;
}

Image encode(const idprom& r) {
    Image image;
    // A failed encode is reported, but the image is still returned.
    EXPECT_EQ(idprom_encode(&r, image.data()), E_VEXTREL_OK);
    return image;
}

TEST(Crc16Kermit, CheckValue) {
    const char* text = "123456789";
    // 0x2189 is the standard check value of CRC-16/KERMIT for the nine ASCII digits, and empty
    // input leaves the zero initial value.
    EXPECT_EQ(vextrel::crc16_kermit(reinterpret_cast<const uint8_t*>(text), 9), 0x2189);
    EXPECT_EQ(vextrel::crc16_kermit(nullptr, 0), 0);
}

TEST(IdpromCodec, EveryLayoutSurvivesARoundTrip) {
    for (uint8_t type = 0; type <= IDPROM_BOARD_TYPE_MAX; ++type) {
        idprom original = sample(type);
        Image image = encode(original);
        idprom decoded;
        ASSERT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_OK) << int(type);
        // Every field of the sample is non-zero, so a field that decoding drops changes the
        // image encoded again.
        EXPECT_EQ(encode(decoded), image) << int(type);
    }
}

struct ByteCase {
    uint8_t type;
    size_t offset;
    uint8_t value;
};

// Fields land at their image offsets, little-endian, texts unterminated when they fill the field.
TEST(IdpromCodec, FieldsSitAtTheirOffsets) {
    // The header holds struct_size at 2, the version at 4, the board type at 5, the size text from
    // 6, the vendor ending at 39, the name from 40, the serial from 72, the revision at 88 and 89,
    // and board data from 90. Bytes holding no data encode as 0xFF, as at 90 for type 0. A text
    // shorter than its field ends in NUL, as the name does at 47. FM v2 slot 13 ends at 255 with
    // 0xFC, the high byte of -1013. EB v2 top slots are 3 bytes from 167, so 0x4125 puts 0x25 at
    // 174 and 0x41 at 175.
    const ByteCase cases[] = {
        {0, 2, 254},        {0, 4, 5},
        {0, 5, 0},          {0, 6, 'A'},
        {0, 22, 0xFF},      {0, 39, 'f'},
        {0, 40, 'S'},       {0, 47, 0},
        {0, 72, 'S'},       {0, 88, 3},
        {0, 89, 9},         {0, 90, 0xFF},
        {1, 154, 2},        {1, 156, 900 & 0xFF},
        {1, 157, 900 >> 8}, {1, 162, 95},
        {1, 163, 0xFF},     {7, 157, 14},
        {7, 158, 0},        {7, 159, 1000 & 0xFF},
        {7, 165, 1},        {7, 255, 0xFC},
        {10, 252, 0xFF},    {10, 90, 1},
        {10, 155, 'E'},     {10, 157, 13},
        {10, 158, 0x10},    {10, 249, 2},
        {10, 250, 'V'},     {10, 251, 3},
        {11, 123, 'I'},     {11, 125, 2},
        {11, 126, 3},       {11, 127, 0},
        {11, 176, 1},       {11, 218, 32},
        {11, 249, 39},      {11, 250, 'H'},
        {11, 251, '1'},     {11, 252, 0},
        {2, 90, 'a'},       {2, 93, 1},
        {2, 101, 1},        {2, 102, 'u'},
        {8, 93, 2},         {8, 166, 3},
        {8, 167, 1},        {8, 170, 2},
        {8, 171, 0x13},     {8, 173, 2},
        {8, 174, 0x25},     {8, 175, 0x41},
        {12, 99, '0'},      {12, 100, 2},
        {12, 173, 2},       {12, 174, 2},
        {12, 175, 1},       {12, 180, 0},  // the unused third slot is encoded too
        {12, 183, 0xFF},    {3, 90, 2},
        {3, 91, 7},         {3, 98, 0xFF},
        {9, 98, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(sample(c.type))[c.offset], c.value)
            << "type " << int(c.type) << " offset " << c.offset;
    }
}

TEST(IdpromCodec, CrcCoversTheCanonicalImageOnly) {
    idprom r = sample(7);
    // Two connectors leave the later slots, including offsets 172 and 200, outside the CRC.
    r.board_data.fm_v2.connector_count = 2;
    r.crc = idprom_crc(&r);
    Image image = encode(r);
    idprom decoded;
    // Offset 22 encodes as 0xFF, and 90+64+2+2+14 = 172 starts the third connector slot (158 +
    // 2*7). Changing either byte, or 200, still decodes.
    for (size_t uncovered : {size_t{22}, size_t{90 + 64 + 2 + 2 + 14}, size_t{200}}) {
        Image changed = image;
        changed[uncovered] ^= 0x5A;
        EXPECT_EQ(idprom_decode(changed.data(), &decoded), E_VEXTREL_OK) << uncovered;
    }
    EXPECT_EQ(decoded.board_data.fm_v2.connector_count, 2);
    Image changed = image;
    changed[75] ^= 1;  // serial_no
    EXPECT_EQ(idprom_decode(changed.data(), &decoded), E_VEXTREL_IDPROM_CRC_INVALID);
    // '0' xor 1 is '1' (0x31). The literal is split so the hex escape does not swallow the digits
    // after it.
    EXPECT_STREQ(decoded.serial_no,
                 "SN-\x31"
                 "042");  // the record stays filled
    changed = image;
    // Byte 0 is part of the stored CRC, so the comparison fails.
    changed[0] ^= 1;
    EXPECT_EQ(idprom_decode(changed.data(), &decoded), E_VEXTREL_IDPROM_CRC_INVALID);
}

TEST(IdpromCodec, VersionAndBoardTypeAreCheckedBeforeTheCrc) {
    idprom decoded;
    for (uint8_t version : {0, 1, 8, 0xFF}) {
        idprom r = sample(1);
        r.prom_version = version;  // the CRC no longer matches either
        Image image = encode(r);
        // Getting WRONG_VERSION rather than CRC_INVALID shows the version is checked first.
        // Version 5 is accepted, but 0, 1, 8 and 255 are not.
        EXPECT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_IDPROM_WRONG_VERSION);
    }
    idprom r = sample(0);
    r.board_type = 14;
    Image image;
    EXPECT_EQ(idprom_encode(&r, image.data()), E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE);
    EXPECT_EQ(image[5], 14);  // the header is encoded all the same
    EXPECT_EQ(image[72], 'S');
    EXPECT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE);
    // 255 is refused the same way as 14.
    image[5] = 255;
    EXPECT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE);
}

// A count beyond what the image holds would run past the 256 bytes or the record's arrays.
TEST(IdpromCodec, OversizedCountsAreRefusedNotFollowed) {
    struct CountCase {
        uint8_t type;
        size_t offset;
        uint8_t count;
        uint8_t kept;
    };
    // Each case stores a count above its maximum. Decoding keeps the maximum and reports
    // WRONG_ENTRY, so re-encoding writes 14 for FM v2, 13 for FM v3, 7 single and 32 grouped for
    // FM v4, and 3 for EB v2 and v3.
    const CountCase cases[] = {
        {7, 157, 15, 14},  {7, 157, 255, 14}, {10, 157, 14, 13}, {11, 125, 8, 7},
        {11, 126, 33, 32}, {8, 166, 4, 3},    {12, 173, 200, 3},
    };
    for (const auto& c : cases) {
        Image image = encode(sample(c.type));
        image[c.offset] = c.count;
        idprom decoded;
        EXPECT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_IDPROM_WRONG_ENTRY)
            << int(c.type);
        Image reencoded;
        EXPECT_EQ(idprom_encode(&decoded, reencoded.data()), E_VEXTREL_OK);
        EXPECT_EQ(reencoded[c.offset], c.kept) << int(c.type);
    }
    idprom r = sample(7);
    r.board_data.fm_v2.connector_count = 200;
    Image image;
    // Encoding clamps the count written to the image the same way and reports the same error.
    EXPECT_EQ(idprom_encode(&r, image.data()), E_VEXTREL_IDPROM_WRONG_ENTRY);
    EXPECT_EQ(image[157], IDPROM_FM_V2_MAX_CONNECTORS);
    EXPECT_EQ(r.board_data.fm_v2.connector_count, 200);  // the caller's record is untouched
}

// Extension boards keep all three top-connector slots in the image and under the CRC, whatever
// their count: a board with one top connector whose other slots hold data (not 0xFF) is valid.
TEST(IdpromCodec, ExtensionBoardTopSlotsAreFixedAndAllCovered) {
    struct Case {
        uint8_t type;
        size_t slots;  // offset of the first top-connector slot
    } cases[] = {
        {IDPROM_BOARD_EB_V2, 167}, {IDPROM_BOARD_EB_V3, 174}, {IDPROM_BOARD_CABLE_V3, 174}};
    for (const Case& c : cases) {
        idprom r = sample(c.type);
        if (c.type == IDPROM_BOARD_EB_V2)
            r.board_data.eb_v2.top_connector_count = 1;
        else
            r.board_data.eb_v3.top_connector_count = 1;
        Image image = encode(r);
        // The unused slots as a PROM programmer left them, and the CRC over the raw image.
        for (size_t i = 3; i < 9; ++i) image[c.slots + i] = static_cast<uint8_t>(0x40 + i);
        // Offsets slots+3 to slots+8 now hold 0x43 to 0x48. The CRC over bytes 2 to struct_size-1
        // is stored little-endian at offsets 0 and 1.
        const uint16_t crc = vextrel::crc16_kermit(image.data() + 2, r.struct_size - 2u);
        image[0] = static_cast<uint8_t>(crc);
        image[1] = static_cast<uint8_t>(crc >> 8);
        idprom decoded;
        ASSERT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_OK) << int{c.type};
        const idprom_top_connector* tops = c.type == IDPROM_BOARD_EB_V2
                                               ? decoded.board_data.eb_v2.top_connectors
                                               : decoded.board_data.eb_v3.top_connectors;
        // Slot 1's type is byte slots+3, 0x43, and slot 2's position reads 0x47 and 0x48
        // little-endian as 0x4847.
        EXPECT_EQ(tops[1].type, 0x43);
        EXPECT_EQ(tops[2].relative_position, 0x4847);
        // A change in an unused slot is a change the CRC sees.
        image[c.slots + 8] ^= 1;
        EXPECT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_IDPROM_CRC_INVALID);
    }
}

// An out-of-range size makes the CRC 0 and the PROM CRC-invalid, even with a stored crc of 0.
TEST(IdpromCodec, StructSizeOutsideItsRangeIsCrcInvalid) {
    idprom r = sample(3);
    r.struct_size = 78;
    // 78 and 255 lie outside the accepted sizes, and idprom_crc returns 0 for both.
    EXPECT_EQ(idprom_crc(&r), 0);
    r.struct_size = 255;
    EXPECT_EQ(idprom_crc(&r), 0);
    for (uint16_t size : {0, 78, 255, 0xFFFF}) {
        r.struct_size = size;
        r.crc = 0;  // the CRC such a size gives
        Image image = encode(r);
        idprom decoded;
        // A stored 0 that matches the computed 0 is still refused.
        EXPECT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_IDPROM_CRC_INVALID) << size;
    }
    r.struct_size = 79;  // the smallest size covers only part of the header
    r.crc = idprom_crc(&r);
    Image image = encode(r);
    // With size 79 the CRC spans bytes 2 to 78, so byte 80, inside the serial field from 72, is
    // not checked.
    image[80] ^= 0xFF;
    idprom decoded;
    EXPECT_EQ(idprom_decode(image.data(), &decoded), E_VEXTREL_OK);
}

TEST(IdpromSpeedGrade, NumbersAndTexts) {
    idprom fm1 = sample(1), fm2 = sample(7), intel = sample(10), xilinx = sample(11);
    // FM v1 and v2 return the grade shifted left by 8, so grade 2 gives 0x200, while Intel returns
    // its mapped number without a shift.
    EXPECT_EQ(idprom_get_fpga_speed_grade_as_number(&fm1), 0x200);
    EXPECT_STREQ(idprom_get_fpga_speed_grade_as_text(&fm1), "2");
    EXPECT_EQ(idprom_get_fpga_speed_grade_as_number(&fm2), 0x300);
    EXPECT_EQ(idprom_get_fpga_speed_grade_as_number(&xilinx), 0x102);
    EXPECT_STREQ(idprom_get_fpga_speed_grade_as_text(&xilinx), "H1");
    struct Case {
        uint8_t grade;
        int32_t number;
        const char* text;
    };
    // Intel grades 1 to 3 map to 3 down to 1, and any other grade gives -1 and the text ?.
    for (const Case& c : {Case{1, 3, "1"}, Case{2, 2, "2"}, Case{3, 1, "3"}, Case{4, -1, "?"}}) {
        intel.board_data.fm_v3.vendor_data.intel.speed_grade = c.grade;
        EXPECT_EQ(idprom_get_fpga_speed_grade_as_number(&intel), c.number) << int(c.grade);
        EXPECT_STREQ(idprom_get_fpga_speed_grade_as_text(&intel), c.text);
    }
    // Xilinx texts with or without an L prefix map to digit << 8, and an unrecognised text such as
    // -2 gives -1.
    const std::pair<const char*, int32_t> xilinx_texts[] = {
        {"1", 0x100}, {"L1", 0x100}, {"2", 0x200}, {"L2", 0x200}, {"3", 0x300}, {"-2", -1}};
    for (const auto& [text, number] : xilinx_texts) {
        std::strcpy(xilinx.board_data.fm_v4.vendor_data.xilinx, text);
        EXPECT_EQ(idprom_get_fpga_speed_grade_as_number(&xilinx), number) << text;
    }
    // An unknown vendor value gives -1 as well, as do cable records.
    xilinx.board_data.fm_v4.fpga_vendor = 7;
    EXPECT_EQ(idprom_get_fpga_speed_grade_as_number(&xilinx), -1);
    idprom cable = sample(3);
    EXPECT_EQ(idprom_get_fpga_speed_grade_as_number(&cable), -1);
    EXPECT_STREQ(idprom_get_fpga_speed_grade_as_text(&cable), "?");
}

// The record goes to standard output; only errors go through the message handler.
std::string printed(const idprom& r) {
    ::testing::internal::CaptureStdout();
    idprom_print(&r);
    return ::testing::internal::GetCapturedStdout();
}

TEST(IdpromPrint, CommonLinesThenTheLayoutsLines) {
    capture::Scope scope;
    idprom r = sample(8);
    EXPECT_EQ(printed(r),
              "\tVendor:                      0123456789abcdef\n"
              "\tName:                        SLT4-R3\n"
              "\tSerial No:                   SN-0042\n"
              "\tRevision:                    3.9\n"
              "\tSize:                        A1B2V1\n"
              "\tPROM version:                5\n"
              "\tRelative connector position: b2\n"
              "\tBottom connector type:       2 (V2)\n"
              "\tNumber of top connectors:    3\n"
              "\tConnector index:             0\n"
              "\t  Connector type:            1 (V1)\n"
              "\t  Rel. connector position:   TA1\n"
              "\tConnector index:             1\n"
              "\t  Connector type:            2 (V2)\n"
              "\t  Rel. connector position:   BB2\n"
              "\tConnector index:             2\n"
              "\t  Connector type:            2 (V2)\n"
              "\t  Rel. connector position:   ???? \n"
              "\tIs interconnection board:    1\n"
              "\tMillivolt <min>:             1000mV\n"
              "\tMillivolt <max>:             2000mV\n"
              "\tMillivolt <default>:         1500mV\n"
              "\tProvides PV_IO:              1\n"
              "\tUser:                        user 8\n");
    EXPECT_EQ(capture::text(), "ERROR   : ConNameList: No entry found: 0x00004125\n");
}

TEST(IdpromPrint, ModuleConnectorsAndGroups) {
    capture::Scope scope;
    // A single count of 2 plus a grouped count of 3 gives five connectors, and the first single
    // slot prints as ta1.
    std::string text = printed(sample(11));
    EXPECT_NE(text.find("\tFPGA Vendor:                 XILINX\n"
                        "\tExact Type:                  DEVICE-11-WITH-A-32-CHAR-NAME-XX\n"
                        "\tSpeedgrade:                  H1\n"
                        "\tTemperaturegrade             I\n"
                        "\tNumber of connectors:        5\n"
                        "\tOver-temperature shutdown:   85 deg. Celsius\n"
                        "\tConnector                    ta1\n"),
              std::string::npos)
        << text;
    // Grouped connectors 0..2: group 0 holds one connector, group 1 the next two.
    EXPECT_NE(text.find("\tConnector                    tb1v2\n"
                        "\t  Millivolt <min>:           1801 mV\n"),
              std::string::npos)
        << text;
    // Grouped kinds start at byte 32, named ta1v2, so grouped connectors 1 and 2 print as tb1v2
    // and tc1v2 with group 1's minimum of 1801 (base 1800 + 1).
    EXPECT_NE(text.find("\tConnector                    tc1v2\n"
                        "\t  Millivolt <min>:           1801 mV\n"),
              std::string::npos);
    // Only three grouped connectors print, so the fourth kind byte's name never appears.
    EXPECT_EQ(text.find("td1v2"), std::string::npos);
}

TEST(IdpromPrint, UnsupportedVersionPrintsOnlyTheError) {
    capture::Scope scope;
    idprom r = sample(1);
    r.prom_version = 8;
    // An unsupported version prints nothing to standard output and one ERROR line to the handler.
    EXPECT_EQ(printed(r), "");
    EXPECT_EQ(capture::text(), "ERROR   : IDPROM or Vextrel software needs to be updated!\n");
    // Board type 13, whose sample fills the v3 layout, prints the common lines without any
    // Relative line.
    const std::string text = printed(sample(13));
    EXPECT_EQ(text.find("Relative"), std::string::npos);
    EXPECT_NE(text.find("PROM version:                5\n"), std::string::npos);
}

}  // namespace
