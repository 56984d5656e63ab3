// Each board family's row against what its emulated module saw during a power-up: which
// converters came on at which voltage, in which order against the expander enables, and where
// the module's settings landed; a wrong setting stops the power-up before the module sees any
// traffic; a family's PMBus programming file runs before any of its supplies is on.
#include <gtest/gtest.h>
#include <libconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "fm_fixture.h"
#include "vextrel/config.h"
#include "vextrel/fm_power.h"
#include "vextrel_pmbus/isp_file.h"

namespace fmtest {
namespace {

constexpr uint8_t kOperation = 0x01, kVoutCommand = 0x21, kOn = 0x80;

// A converter output that must be on at the end, with its VOUT_COMMAND (LINEAR16, 2^-12 V).
struct RailOn {
    uint8_t address;
    uint8_t page;
    uint16_t vout;
};

// A point of the power-up as the module records it: the first output write of `address` with
// `mask` set (an expander enable), or the OPERATION-on write to a converter page.
struct Event {
    bool converter;
    uint8_t address;
    uint16_t mask_or_page;
};
constexpr Event enable(uint8_t expander, uint16_t mask) {
    return {false, expander, mask};
}
constexpr Event on(uint8_t converter, uint16_t page = 0) {
    return {true, converter, page};
}

// A setting of the module's section and where it must land: pins of an expander or a byte
// register of a device.
using Pairs = std::vector<std::pair<int, int>>;
using Value = std::variant<const char*, int, Pairs>;
struct Landing {
    bool pins;
    uint8_t device;
    uint16_t reg_or_mask;
    uint16_t value;
};
struct Applied {
    const char* member;  // null: the landing holds without a setting (a device the row names)
    Value value;
    Landing landing;
};

struct Row {
    const char* family;
    const char* product;
    int32_t code;
    int32_t ta2_millivolt;  // the module's TA2 connector: PVIO supply 1, 0x43 page 0
    std::vector<RailOn> rails;
    std::vector<Event> order;
    std::vector<Applied> settings;
};

// 0.85 V core (speed grade other than "3"): 0x0D99; 1.5 V: 0x1800; 2.5 V: 0x2800; the voltages
// the converters hold: 0.85 V 0x0D99, 0.9 V 0x0E66, 1.2 V 0x1333, 1.8 V 0x1CCC.
const Row kRows[] = {
    {"alpha",
     "FM-A1",
     VEXTREL_FM_CODE_ALPHA,
     1500,
     {{0x30, 0, 0x0D99}, {0x43, 0, 0x1800}},
     {enable(0x20, 0x0200), on(0x30), enable(0x20, 0x0100), on(0x43), enable(0x20, 0x0400)},
     {{"switch_temperature_algorithm", 1, {false, 0x2F, 0x23, 1}},
      {nullptr, 0, {false, 0x2E, 0x01, 1}},
      {nullptr, 0, {true, 0x21, 0x0002, 0x0002}}}},
    {"beta",
     "FM-C1",
     VEXTREL_FM_CODE_BETA_PS,
     1500,
     {{0x30, 0, 0x0D99}, {0x43, 0, 0x1800}},
     {enable(0x22, 0x0008), enable(0x20, 0x0200), on(0x30), enable(0x20, 0x0100), on(0x43),
      enable(0x20, 0x0400)},
     {{"boot_mode", "SD-CARD", {true, 0x20, 0xC000, 0x8000}},
      {"usb_mode", "DEVICE", {true, 0x22, 0x000C, 0x0008}},
      {"geth_config3", "LED0", {true, 0x22, 0x0180, 0x0080}},
      {nullptr, 0, {false, 0x2E, 0x01, 1}}}},
    {"gamma",
     "FM-D3",
     VEXTREL_FM_CODE_GAMMA,
     1500,
     {{0x30, 0, 0x0D99}, {0x43, 0, 0x1800}},
     {enable(0x20, 0x0200), on(0x30), on(0x43), enable(0x20, 0x0100)},
     {{nullptr, 0, {true, 0x22, 0x0002, 0x0002}}, {nullptr, 0, {false, 0x2E, 0x01, 1}}}},
    {"delta",
     "FM-L1",
     VEXTREL_FM_CODE_DELTA,
     1500,
     {{0x30, 0, 0x0D99}, {0x43, 0, 0x1800}},
     {enable(0x20, 0x0200), on(0x30), on(0x43), enable(0x20, 0x0100)},
     {{nullptr, 0, {true, 0x22, 0x0002, 0x0002}}, {nullptr, 0, {false, 0x2E, 0x01, 1}}}},
    {"eta",
     "FM-G1",
     VEXTREL_FM_CODE_ETA,
     1500,
     {{0x30, 0, 0x0D99}, {0x31, 0, 0x0D99}, {0x43, 0, 0x1800}},
     {enable(0x22, 0x0050), enable(0x20, 0x0200), on(0x30), on(0x31), enable(0x20, 0x0100),
      on(0x43), enable(0x20, 0x0400)},
     {{"boot_mode", "SPI-FLASH", {true, 0x20, 0xC000, 0x4000}},
      {"ps_mgt_lane_2", "vextrel_mgt_05", {true, 0x22, 0x0010, 0x0010}},
      {"pudc_b", "VCC", {true, 0x22, 0x0040, 0x0040}},
      {"ps_npor", "ACTIVE", {true, 0x22, 0x0001, 0x0001}},
      {nullptr, 0, {false, 0x2E, 0x01, 1}},
      {nullptr, 0, {true, 0x21, 0x0002, 0x0002}}}},
    {"theta",
     "FM-I1",
     VEXTREL_FM_CODE_THETA,
     1500,
     {{0x30, 0, 0x0D99},
      {0x33, 0, 0x0E66},
      {0x35, 0, 0x1333},
      {0x42, 0, 0x1CCC},
      {0x43, 0, 0x1800}},
     {enable(0x20, 0x0200), on(0x30), on(0x33), on(0x35), on(0x42), on(0x43), enable(0x20, 0x0100)},
     {{"si5332", Pairs{{0x06, 0x01}, {0x24, 0x3C}}, {false, 0x6A, 0x24, 0x3C}},
      {"si5332", Pairs{{0x06, 0x01}, {0x24, 0x3C}}, {false, 0x6A, 0x06, 0x01}}}},
    {"lambda",
     "FM-M1",
     VEXTREL_FM_CODE_LAMBDA,
     2500,
     {{0x30, 0, 0x0D99},
      {0x33, 0, 0x0E66},
      {0x35, 0, 0x1333},
      {0x42, 0, 0x1CCC},
      {0x42, 1, 0x1333},
      {0x43, 0, 0x2800}},
     {enable(0x20, 0x8000), enable(0x25, 0x0020), on(0x30), on(0x33), on(0x35), on(0x42, 0),
      on(0x42, 1), on(0x43), enable(0x20, 0x0800), enable(0x20, 0x4000), enable(0x25, 0x0080),
      enable(0x25, 0x4000)},
     {{nullptr, 0, {true, 0x25, 0x0008, 0x0008}}}},
};

class FamilyRows : public FmSystem {
  protected:
    // A module of the row's family in site 2, TA2 at the row's voltage, its section "fm"
    // holding `settings`.
    void place(const Row& row, const std::vector<Applied>& settings) {
        add(2, row.product);
        start();
        describe(2, row.code, "1", {{9, row.ta2_millivolt, 0}});
        auto* config = const_cast<config_t*>(vextrel_config(h()));
        ASSERT_NE(config, nullptr);
        config_setting_t* fm =
            config_setting_add(config_root_setting(config), "fm", CONFIG_TYPE_GROUP);
        for (const Applied& a : settings) {
            if (a.member && !config_setting_get_member(fm, a.member)) set(fm, a.member, a.value);
        }
    }
    static void set(config_setting_t* fm, const char* member, const Value& value) {
        if (const char* const* text = std::get_if<const char*>(&value)) {
            config_setting_set_string(config_setting_add(fm, member, CONFIG_TYPE_STRING), *text);
        } else if (const int* number = std::get_if<int>(&value)) {
            config_setting_set_int(config_setting_add(fm, member, CONFIG_TYPE_INT), *number);
        } else {
            config_setting_t* list = config_setting_add(fm, member, CONFIG_TYPE_LIST);
            for (const auto& [reg, byte] : std::get<Pairs>(value)) {
                config_setting_t* pair = config_setting_add(list, nullptr, CONFIG_TYPE_ARRAY);
                config_setting_set_int_elem(pair, -1, reg);
                config_setting_set_int_elem(pair, -1, byte);
            }
        }
    }
    // Where `e` happened among all device writes of the process, or UINT64_MAX.
    uint64_t when(const Event& e) {
        if (!e.converter) {
            for (const auto& w : emu(2).expanders.at(e.address)->stamped_writes())
                if (w.word & e.mask_or_page) return w.order;
            return UINT64_MAX;
        }
        for (const auto& w : emu(2).converters.at(e.address)->writes())
            if (w.page == e.mask_or_page && w.command == kOperation && !w.data.empty() &&
                w.data[0] == kOn)
                return w.order;
        return UINT64_MAX;
    }
    uint64_t first_supply_or_rail_on() {
        uint64_t first = UINT64_MAX;
        for (const auto& [address, converter] : emu(2).converters)
            for (const auto& w : converter->writes())
                if (w.command == kOperation && !w.data.empty() && w.data[0] == kOn)
                    first = std::min(first, w.order);
        return first;
    }
};

class Rows : public FamilyRows, public ::testing::WithParamInterface<Row> {};

TEST_P(Rows, ModuleSawTheRailsTheirVoltagesTheOrderAndTheSettings) {
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(place(row, row.settings));
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(power_good(2), E_VEXTREL_OK) << capture::text();
    for (const RailOn& r : row.rails) {
        EXPECT_EQ(converter(2, r.address, r.page, kOperation), kOn) << int(r.address);
        EXPECT_EQ(converter(2, r.address, r.page, kVoutCommand), r.vout) << int(r.address);
    }
    // The PVIO supplies of connectors the module was not given stay off.
    EXPECT_NE(converter(2, 0x43, 1, kOperation), kOn);
    EXPECT_NE(converter(2, 0x44, 0, kOperation), kOn);
    for (size_t i = 0; i < row.order.size(); ++i) {
        const uint64_t at = when(row.order[i]);
        EXPECT_NE(at, UINT64_MAX) << "event " << i;
        if (i > 0) {
            EXPECT_LT(when(row.order[i - 1]), at) << "event " << i;
        }
    }
    for (const Applied& a : row.settings) {
        const Landing& l = a.landing;
        if (l.pins) {
            EXPECT_EQ(emu(2).expanders.at(l.device)->outputs() & l.reg_or_mask, l.value)
                << (a.member ? a.member : "pins");
        } else {
            EXPECT_EQ(emu(2).registers.at(l.device)->bytes()[l.reg_or_mask], l.value)
                << (a.member ? a.member : "register");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Rows, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.family); });

const Row& row_of(const std::string& family) {
    return *std::find_if(std::begin(kRows), std::end(kRows),
                         [&](const Row& r) { return family == r.family; });
}

// A value the family does not take: the configuration analysis' texts, and not one request to
// the module, so no supply comes on.
struct WrongCase {
    const char* family;
    const char* member;
    Value value;
    int32_t status;
    const char* line;
};

const WrongCase kWrong[] = {
    {"eta", "boot_mode", "QSPI", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'QSPI' is not a valid value for <fm.boot_mode>!\n"},
    {"eta", "ps_mgt_lane_0", "vextrel_mgt_04", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'vextrel_mgt_04' is not a valid value for <fm.ps_mgt_lane_0>!\n"},
    {"beta", "geth_config2", "LED2", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'LED2' is not a valid value for <fm.geth_config2>!\n"},
    {"theta", "si5332", Pairs{{0x06, 0x01}, {0x24, 300}}, E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'300' is out of range for <fm.si5332.[1].[1]>! Must be in range of 0...255.\n"},
    {"theta", "si5332", 6, E_VEXTREL_CONFIG_WRONG_ENTRY,
     "Entry <fm.si5332> exists in config file but is not a list of (register, value) pairs!\n"},
    {"alpha", "switch_temperature_algorithm", -1, E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'-1' is out of range for <fm.switch_temperature_algorithm>! Must be in range of 0...1.\n"},
};

class WrongSetting : public FamilyRows, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(WrongSetting, RefusedBeforeAnySupplyIsOn) {
    const WrongCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(place(row_of(c.family), {{c.member, c.value, {}}}));
    const size_t before = sys.all_requests();
    EXPECT_EQ(power_up(2), c.status);
    EXPECT_TRUE(has(c.line)) << capture::text();
    EXPECT_EQ(sys.all_requests(), before);
    EXPECT_EQ(first_supply_or_rail_on(), UINT64_MAX);
}

INSTANTIATE_TEST_SUITE_P(Families, WrongSetting, ::testing::ValuesIn(kWrong), [](const auto& info) {
    return std::string(info.param.family) + "_" + info.param.member + "_" +
           std::to_string(info.index);
});

// Without the key theta's generator keeps what its own memory gave it.
TEST_F(FamilyRows, ThetaLeavesTheClockGeneratorAloneWithoutItsList) {
    ASSERT_NO_FATAL_FAILURE(place(row_of("theta"), {}));
    emu(2).registers.at(0x6A)->set_byte(0x06, 0x5A);
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(emu(2).registers.at(0x6A)->bytes()[0x06], 0x5A);
}

// LIBVEXTREL_<FAMILY>_PMBUS_FILE: every converter the family's file covers is programmed before
// the first converter or expander supply comes on.
struct FileCase {
    const char* family;
    const char* variable;
    std::vector<uint8_t> devices;
    uint8_t first_enable_expander;
    uint16_t first_enable;
};

const FileCase kFiles[] = {
    {"eta", "LIBVEXTREL_ETA_PMBUS_FILE", {0x30, 0x31, 0x43, 0x44}, 0x20, 0x0100},
    {"theta", "LIBVEXTREL_THETA_PMBUS_FILE", {0x30, 0x33, 0x35, 0x42, 0x43, 0x44}, 0x20, 0x0100},
};

class PmbusFile : public FamilyRows, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PmbusFile, ConvertersAreProgrammedBeforeAnySupplyIsOn) {
    const FileCase& c = GetParam();
    // VOUT_COMMAND 0.85 V, word without PEC, to each converter the file covers.
    std::vector<isptest::Bytes> records;
    for (uint8_t d : c.devices)
        records.push_back(isptest::record(16, {d, 0, kVoutCommand, 0x99, 0x0D}));
    const std::string file = isptest::write_file(std::string(c.family) + ".isphex",
                                                 isptest::hex_text(isptest::concat(records)));
    ASSERT_NO_FATAL_FAILURE(place(row_of(c.family), {}));
    ScopedEnv program(c.variable, file.c_str());
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_TRUE(has(std::string("# Environment variable ") + c.variable + " is set.\n"));
    const uint64_t first_on =
        std::min(first_supply_or_rail_on(), when(enable(c.first_enable_expander, c.first_enable)));
    ASSERT_NE(first_on, UINT64_MAX);
    for (uint8_t d : c.devices) {
        uint64_t programmed = UINT64_MAX;
        for (const auto& w : emu(2).converters.at(d)->writes())
            if (w.command == kVoutCommand) programmed = std::min(programmed, w.order);
        EXPECT_LT(programmed, first_on) << int(d);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, PmbusFile, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.family); });

// Of these families theta (and lambda, as mu) name a switch that skips their PMBus supplies; the
// others switch their converters on whatever a variable named after them says.
struct SkipCase {
    const char* family;
    const char* variable;
    bool skips;
};

class SkipPmbus : public FamilyRows, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipPmbus, OnlyTheFamiliesThatNameTheSwitchSkip) {
    const SkipCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(place(row_of(c.family), {}));
    ScopedEnv skip(c.variable);
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(converter(2, 0x30, 0, kOperation) == kOn, !c.skips);
    EXPECT_EQ(has(std::string("# Environment variable ") + c.variable + " is set."), c.skips);
}

const SkipCase kSkips[] = {{"theta", "LIBVEXTREL_THETA_SKIP_PMBUS_PSU", true},
                           {"lambda", "LIBVEXTREL_LAMBDA_SKIP_PMBUS_PSU", true},
                           {"eta", "LIBVEXTREL_ETA_SKIP_PMBUS_PSU", false},
                           {"gamma", "LIBVEXTREL_GAMMA_SKIP_PMBUS_PSU", false}};

INSTANTIATE_TEST_SUITE_P(Families, SkipPmbus, ::testing::ValuesIn(kSkips),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace fmtest
