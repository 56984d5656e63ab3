// The system scan: board list of a stacked system, V2 connectors and the firmware gate,
// motherboard variants, malformed answers.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

using boardtest::EmuSystem;
using boardtest::Host;
using boardtest::prom_image;

struct Board {
    int32_t mb;
    uint32_t con;
    int32_t level;
    bool operator==(const Board&) const = default;
};

std::vector<Board> board_list(vextrel_handle* h) {
    std::vector<Board> out;
    for (int32_t i = 0; i < h->board_count; ++i) {
        out.push_back({h->boards[i].mb, h->boards[i].con, h->boards[i].level});
    }
    return out;
}

// Two motherboards: modules, an extension board on a module, a cable with a board stacked on
// it, a breakout with a board on its X2 connector, and devices that are no PROMs.
void build_stacked(EmuSystem& sys) {
    sys.i2c(0)
        .add_prom({4, 0x50}, prom_image(0, "SLT2-R1"))
        .add_prom({4, 0x51}, prom_image(0, "UI"))
        .add_prom({4, 0x52}, prom_image(0, "PCIE"))
        .add({4, 0x20}, std::make_shared<vemu::I2cPca9535>())
        .add({4, 0x53}, std::make_shared<vemu::I2cTempSensor>())
        .add_prom({0, 0, 0x50}, prom_image(10, "module A"))
        .add({0, 0, 0x4C}, std::make_shared<vemu::I2cTempSensor>())
        .add_prom({0, 0, 14, 1, 0x50}, prom_image(12, "eb on module"))
        .add_prom({1, 2, 0, 0x50}, prom_image(3, "cable"))
        .add_prom({1, 2, 1, 0, 0x50}, prom_image(12, "eb on cable"))
        .add_prom({2, 2, 0, 0x50}, prom_image(3, "breakout"))
        .add_prom({2, 2, 2, 0, 0x50}, prom_image(12, "eb on X2"));
    sys.i2c(1)
        .add_prom({4, 0x50}, prom_image(0, "SLT1-R2"))
        .add_prom({2, 0, 0x50}, prom_image(11, "module B"));
}

const std::vector<Board> kStackedBoards = {{0, 32, 0},         {0, 33, 0}, {0, 34, 0}, {0, 0, 0},
                                           {0, 0x41040000, 2}, {0, 6, 1},  {0, 6, 2},  {0, 10, 1},
                                           {0, 0x20A, 2},      {1, 32, 0}, {1, 8, 0}};

TEST(SystemScan, StackedSystemGivesItsBoardList) {
    EmuSystem sys(2);
    build_stacked(sys);
    sys.boards[0].fw->set_part_bytes(16);  // the device list arrives in several parts
    Host host(sys);
    ASSERT_EQ(xr_vextrel_system_scan(host.handle()), E_VEXTREL_OK);
    EXPECT_EQ(board_list(host.handle()), kStackedBoards);
    EXPECT_EQ(host.mb(0)->type, VEXTREL_MB_SLT2);
    EXPECT_EQ(host.mb(1)->type, VEXTREL_MB_SLT1);
    EXPECT_EQ(sys.requests(0, MBOX_MSGTYPE_SCAN_V2) + sys.requests(1, MBOX_MSGTYPE_SCAN_V2), 0u);

    // Every board found can be read back by its position.
    for (int32_t i = 0; i < host.handle()->board_count; ++i) {
        idprom r{};
        vextrel_prompath p = host.handle()->boards[i];
        EXPECT_EQ(vextrel_read_idprom(host.handle(), &p, &r), E_VEXTREL_OK) << i;
    }
    idprom r{};
    vextrel_prompath x2{0, 0x20A, 2};
    ASSERT_EQ(vextrel_read_idprom(host.handle(), &x2, &r), E_VEXTREL_OK);
    EXPECT_STREQ(r.name, "eb on X2");

    // A second scan replaces the list.
    ASSERT_EQ(__xr_vextrel_system_scan(host.handle()), E_VEXTREL_OK);
    EXPECT_EQ(board_list(host.handle()), kStackedBoards);
}

// The locked scan holds the resource lock once from its first exchange to its last, the PROM
// reads inside it included.
TEST(SystemScan, LockedFormsHoldTheLockAround) {
    EmuSystem sys(2);
    build_stacked(sys);
    auto lock = sys.add_lock();
    auto requests = [&] {
        std::lock_guard<std::mutex> guard(lock->mu);
        return lock->requested_timeouts.size();
    };
    Host host(sys);
    ASSERT_NE(host.handle()->lock_module, nullptr);
    // The release is not answered; an unlocked exchange behind it shows it has been handled.
    const vextrel_prompath module_top{0, 0x41040000, 2};
    uint8_t data[2];
    auto released = [&] {
        EXPECT_EQ(__vextrel_i2c_read(host.handle(), &module_top, 0x4D, 2, data),
                  E_VEXTREL_I2C_NO_DEVICE);
        return !lock->held();
    };
    ASSERT_EQ(xr_vextrel_system_scan(host.handle()), E_VEXTREL_OK);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(host.handle()->lock_depth, 0);
    EXPECT_TRUE(released());
    EXPECT_EQ(vextrel_i2c_read(host.handle(), &module_top, 0x4D, 2, data), E_VEXTREL_I2C_NO_DEVICE);
    EXPECT_EQ(requests(), 2u);
    EXPECT_TRUE(released());
}

// Motherboards are classified by their PROM's name in order until one cannot be: that one falls
// back to its hardware revision and the classification stops there, the boards after it keeping
// the variant the open gave them.
TEST(SystemScan, ClassificationStopsAtTheFirstMotherboardThatFallsBack) {
    enum class Bad { none, crc, version, old_ctrl };
    const char* const names[3] = {"SLT2-R3", "SLT1-R3", "SLT4-R3"};
    const int32_t by_name[3] = {VEXTREL_MB_SLT2_R3, VEXTREL_MB_SLT1_R3, VEXTREL_MB_SLT4_R3};
    const int32_t from_open = VEXTREL_MB_SLT2, fallback = VEXTREL_MB_SLT1;  // hw_rev 14
    struct Case {
        int bad_at;
        Bad bad;
        int32_t status;
    } cases[] = {{-1, Bad::none, E_VEXTREL_OK},
                 {0, Bad::crc, E_VEXTREL_IDPROM_CRC_INVALID},
                 {1, Bad::crc, E_VEXTREL_IDPROM_CRC_INVALID},
                 {2, Bad::crc, E_VEXTREL_IDPROM_CRC_INVALID},
                 {0, Bad::version, E_VEXTREL_OK},
                 {1, Bad::version, E_VEXTREL_OK},
                 {1, Bad::old_ctrl, E_VEXTREL_OK},
                 {2, Bad::old_ctrl, E_VEXTREL_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "bad PROM at " << c.bad_at << " kind " << static_cast<int>(c.bad));
        EmuSystem sys(3);
        for (int mb = 0; mb < 3; ++mb) {
            auto image = prom_image(0, names[mb], mb == c.bad_at && c.bad == Bad::version ? 8 : 5);
            if (mb == c.bad_at && c.bad == Bad::crc) image[75] ^= 1;  // serial_no
            sys.i2c(mb).add_prom({4, 0x50}, image);
        }
        Host host(sys, 14);
        for (int mb = 0; mb < 3; ++mb) host.mb(mb)->type = from_open;
        if (c.bad == Bad::old_ctrl) host.mb(c.bad_at)->ctrl_rev = 368;
        EXPECT_EQ(__xr_vextrel_system_scan(host.handle()), c.status);
        const int stop = c.bad_at < 0 ? 3 : c.bad_at;
        for (int mb = 0; mb < 3; ++mb) {
            const int32_t want = mb < stop ? by_name[mb] : mb == stop ? fallback : from_open;
            EXPECT_EQ(host.mb(mb)->type, want) << "motherboard " << mb;
            const bool read = mb < stop || (mb == stop && c.bad != Bad::old_ctrl);
            EXPECT_EQ(sys.requests(mb, MBOX_MSGTYPE_IDPROM_READ), read ? 1u : 0u) << mb;
        }
        EXPECT_EQ(host.handle()->board_count, 3);
    }
}

TEST(SystemScan, MalformedTopologiesFailTheScan) {
    using Packet = std::vector<uint64_t>;
    auto answer = [](std::vector<uint8_t> payload) {
        return std::vector<Packet>{vemu::mgmt_packet(
            {MBOX_MSGTYPE_SCAN, MBOX_STATUS_ACK, 0, static_cast<uint16_t>(payload.size())},
            payload)};
    };
    struct Bad {
        std::vector<Packet> packets;
        int32_t status;
    };
    const Bad table[] = {
        {answer({}), E_VEXTREL_ARM_MBOX_ERROR},
        {answer({3, 0, 2, 4, 0x50}), E_VEXTREL_ARM_MBOX_ERROR},          // 3 announced, 1 held
        {answer({1, 0, 9, 4, 0x50}), E_VEXTREL_ARM_MBOX_ERROR},          // entry beyond the answer
        {answer({1, 0, 0}), E_VEXTREL_ARM_MBOX_ERROR},                   // entry without a device
        {answer({1, 0, 3, 5, 0, 0x50}), E_VEXTREL_I2C_ADDRESS_UNKNOWN},  // site 5: no position
    };
    for (const Bad& b : table) {
        EmuSystem sys(1);
        sys.i2c(0).add_prom({4, 0x50}, prom_image(0, "SLT4-R2"));
        Host host(sys);
        // Both topology requests (detection and collection) get the bad answer.
        sys.boards[0].fw->script_next(b.packets);
        sys.boards[0].fw->script_next(b.packets);
        EXPECT_EQ(__xr_vextrel_system_scan(host.handle()), b.status);
    }
}

// V2 connectors show themselves by an expander at 0x20 behind a V2 connector; the controllers
// list the boards behind them only after the switch, which needs firmware of 2020 or later.
class V2Gate : public ::testing::TestWithParam<std::pair<const char*, int32_t>> {};

TEST_P(V2Gate, FirmwareDecides) {
    const auto& [firmware, status] = GetParam();
    EmuSystem sys(2, firmware);
    for (int mb = 0; mb < 2; ++mb) sys.i2c(mb).add_prom({4, 0x50}, prom_image(0, "SLT4-R2"));
    sys.i2c(1)
        .add({0, 0, 32, 0x20}, std::make_shared<vemu::I2cPca9535>())
        .add_prom({0, 0, 1, 0x20, 0x50}, prom_image(12, "v2 board"), true);
    Host host(sys);
    capture::Scope log;
    EXPECT_EQ(__xr_vextrel_system_scan(host.handle()), status);
    const size_t switches =
        sys.requests(0, MBOX_MSGTYPE_SCAN_V2) + sys.requests(1, MBOX_MSGTYPE_SCAN_V2);
    if (status == E_VEXTREL_OK && std::string(firmware) == "2020A") {
        EXPECT_EQ(switches, 2u);
        EXPECT_EQ(board_list(host.handle()),
                  (std::vector<Board>{{0, 32, 0}, {1, 32, 0}, {1, 0x200200, 2}}));
    } else if (status == E_VEXTREL_OK) {
        // A revision text that does not parse ends the scan at once, with no board list and
        // a warning that says why.
        EXPECT_EQ(switches, 0u);
        EXPECT_EQ(host.handle()->board_count, 0);
        EXPECT_NE(capture::text().find("WARNING : V2 connectors detected in the system, but the "
                                       "firmware revision of motherboard_1 is not a year and a "
                                       "letter ('v2.7')"),
                  std::string::npos)
            << capture::text();
    } else {
        EXPECT_EQ(switches, 0u);
        EXPECT_EQ(host.handle()->board_count, 0);
        EXPECT_NE(capture::text().find("motherboard_1"), std::string::npos) << capture::text();
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, V2Gate,
                         ::testing::Values(std::make_pair("2020A", E_VEXTREL_OK),
                                           std::make_pair("2019Z", E_VEXTREL_INVALID_VERSION),
                                           std::make_pair("v2.7", E_VEXTREL_OK)));

TEST(V2Gate, NoMarkerNoSwitch) {
    EmuSystem sys(1, "2019A");
    sys.i2c(0)
        .add_prom({4, 0x50}, prom_image(0, "SLT4-R2"))
        .add({0, 0, 14, 0x20}, std::make_shared<vemu::I2cPca9535>());  // 14 is no V2 connector
    Host host(sys);
    EXPECT_EQ(__xr_vextrel_system_scan(host.handle()), E_VEXTREL_OK);
    EXPECT_EQ(sys.requests(0, MBOX_MSGTYPE_SCAN_V2), 0u);
}

}  // namespace
