// The FM controller families zeta, iota and kappa brought up on emulated modules: the controller's
// own design loaded through the site's SelectMAP interface before anything else, its switches
// and the module settings in its registers before the first supply, the transceiver supplies at
// the chosen voltage, the PMBus file before any converter is switched on, and every wrong value
// refused before the module sees a single request.
#include <gtest/gtest.h>
#include <libconfig.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../vextrel_pmbus/isp_file.h"
#include "fm_fixture.h"
#include "support/bitstreams.h"
#include "vextrel/config.h"
#include "vextrel/intel_config.h"
#include "vextrel/pmbus.h"
#include "vextrel/up_down.h"

namespace fmtest {
namespace {

using Event = vemu::I2cFmController::Event;

// Sets a variable named at run time for the lifetime of a scope.
class EnvVar {
  public:
    EnvVar(std::string name, const char* value = "1") : name_(std::move(name)) {
        setenv(name_.c_str(), value, 1);
    }
    ~EnvVar() { unsetenv(name_.c_str()); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    std::string name_;
};
using Key = std::pair<const char*, const char*>;
constexpr uint64_t kNever = UINT64_MAX;

// Registers of the FM controller (docs/hardware-side.md): switches, then the settings by the
// connector's row of the connector voltage table (ta0 0, ta1 1, ta2 2, tab0 3, tb0 4, tb1 5,
// tb2 6, ba0 7, ..., bb2 13).
enum : uint8_t { kJtag = 2, kLedTest = 3, kUart = 6, kWatch = 7, kDecrypt = 8, kTile = 0x10 };
constexpr uint8_t oct(int row) {
    return static_cast<uint8_t>(0x20 + row);
}
constexpr uint8_t vref(int row) {
    return static_cast<uint8_t>(0x40 + row);
}

struct Family {
    const char* name;
    const char* product;
    int32_t code;
    uint8_t supplies;  // the expander whose first enable starts the supplies
    uint16_t first_supply;
};

const Family kZeta{"zeta", "FM-F5", VEXTREL_FM_CODE_ZETA, 0x22, 0x0008};
const Family kIota{"iota", nullptr, VEXTREL_FM_CODE_IOTA, 0x22, 0x0008};
const Family kKappa{"kappa", nullptr, VEXTREL_FM_CODE_KAPPA, 0x21, 0x4000};

// The module sits in site 1 (TC1) of a first-generation board of hardware revision 3, where
// kappa's link expansion is known.
constexpr int kSite = 1;

class IntelController : public FmSystem {
  protected:
    // A module of `f` whose section "fm" holds `keys`, its connector TA2 at 1.5 V; the site's
    // SelectMAP interface is the one the host found.
    void place(const Family& f, const std::vector<Key>& keys = {}) {
        family_ = &f;
        add(kSite, f.product ? f.product : vemu::fm_product_of_family(f.name));
        start();
        h()->mb[0].hw_rev = 3;
        describe(kSite, f.code, "1", {{kSite * 4 + 1, 1500, 0}});
        h()->mb[0].smap_tc1 = host->module(0, vemu::kSiteSelectMapPort[kSite]);
        ASSERT_NE(h()->mb[0].smap_tc1, nullptr);
        auto* config = const_cast<config_t*>(vextrel_config(h()));
        ASSERT_NE(config, nullptr);
        config_setting_t* fm =
            config_setting_add(config_root_setting(config), "fm", CONFIG_TYPE_GROUP);
        for (const auto& [member, value] : keys) {
            config_setting_set_string(config_setting_add(fm, member, CONFIG_TYPE_STRING), value);
        }
    }
    std::string env(const char* what) {
        std::string name = std::string("LIBVEXTREL_") + family_->name + "_" + what;
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        return name;
    }
    vemu::I2cFmController& controller() { return *emu(kSite).controller; }
    uint8_t reg(uint8_t r) { return controller().bytes()[r]; }
    // When the first supply of the module was enabled.
    uint64_t first_supply() {
        for (const auto& w : emu(kSite).expanders.at(family_->supplies)->stamped_writes()) {
            if (w.word & family_->first_supply) return w.order;
        }
        return kNever;
    }
    uint64_t first(Event::Kind kind) {
        for (const Event& e : controller().events()) {
            if (e.kind == kind) return e.order;
        }
        return kNever;
    }
    uint64_t last(Event::Kind kind) {
        uint64_t at = kNever;
        for (const Event& e : controller().events()) {
            if (e.kind == kind) at = e.order;
        }
        return at;
    }
    int32_t configure_user_fpga(const char* file) {
        if (family_ == &kKappa)
            return kappa_configure_user_fpga(h(), list(), 0, 0, file, nullptr, 0);
        if (family_ == &kIota) return iota_configure_user_fpga(h(), list(), 0, 0, file, 0);
        return zeta_configure_user_fpga(h(), list(), 0, 0, file, 0);
    }

    testsupport::TempFile ctrl_bit{testsupport::make_bitstream({.seed = 7}), ".bit"};
    testsupport::TempFile user_rbf{testsupport::make_bitstream({}), ".rbf"};

  private:
    const Family* family_ = nullptr;
};

// A whole bring-up per family, checked against what the emulated module saw.
struct BringUpCase {
    const Family* family;
    std::vector<Key> keys;
    std::vector<std::pair<uint8_t, uint8_t>> registers;  // controller register, value
    std::vector<std::pair<uint8_t, double>> gxb;         // converter, volts of VOUT_COMMAND
};

const BringUpCase kBringUps[] = {
    {&kZeta,
     {{"gxb_supply_voltage", "P1V1"},
      {"oct_resistor_ta2", "240R"},
      {"vref_source_tb1", "EB"},
      {"oct_resistor_bb2", "100R"},
      {"tile_io", "EXTERN"},
      {"controller", "on"}},
     {{oct(2), 1}, {vref(5), 1}, {oct(13), 0}, {kTile, 1}, {kDecrypt, 1}, {kWatch, 1}},
     {{0x31, 1.1}, {0x32, 1.1}}},
    {&kIota,
     {{"gxb_supply_voltage", "P0V9"},
      {"vref_source_ta1", "EB"},
      {"oct_resistor_tb2", "240R"},
      {"tile_io", "onboard"},
      {"bitstream_option", "encrypted"}},
     {{vref(1), 1}, {oct(6), 1}, {kTile, 0}, {kDecrypt, 1}},
     {{0x31, 0.9}}},
    {&kKappa,
     {{"oct_resistor_ta0", "240R"},
      {"vref_source_bab0", "EB"},
      {"tile3_io", "extern"},
      {"tile4_io", "ONBOARD"},
      {"controller", "key"}},
     {{oct(0), 1}, {vref(10), 1}, {kTile + 3, 1}, {kTile + 4, 0}, {kDecrypt, 1}},
     {}},
};

class BringUp : public IntelController, public ::testing::WithParamInterface<BringUpCase> {};

TEST_P(BringUp, ControllerFirstSettingsAppliedRailsOnUserFpgaLast) {
    const BringUpCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(place(*c.family, c.keys));
    controller().set_byte(kDecrypt, 0x5A);  // the design the host loads starts afresh
    EnvVar bitfile(env("CTRL_BITFILE"), ctrl_bit.path());
    ASSERT_EQ(power_up(kSite), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(power_good(kSite), E_VEXTREL_OK) << capture::text();

    // The controller design came through the site's SelectMAP interface, before every setting
    // and before the first supply; the settings are in place before that supply too.
    {
        std::lock_guard lock(emu(kSite).controller_port->mu);
        EXPECT_EQ(emu(kSite).controller_port->phase, vemu::ConfigPortState::Phase::configured);
    }
    const uint64_t loaded = first(Event::Kind::design_loaded);
    ASSERT_NE(loaded, kNever);
    EXPECT_LT(loaded, first(Event::Kind::write));
    EXPECT_LT(loaded, first_supply());
    for (const auto& [r, value] : c.registers) EXPECT_EQ(reg(r), value) << "register " << int(r);
    for (const Event& e : controller().events()) {
        if (e.kind == Event::Kind::write && e.reg != 5) {
            EXPECT_LT(e.order, first_supply());
        }
    }
    for (const auto& [address, volts] : c.gxb) {
        EXPECT_EQ(converter(kSite, address, 0, 0x21), pmbus_value_to_linear16(volts))
            << int(address);
        EXPECT_EQ(converter(kSite, address, 0, 0x01), 0x80) << int(address);
    }
    // The user FPGA is configured after the controller was loaded.
    ASSERT_EQ(configure_user_fpga(user_rbf.path()), E_VEXTREL_OK) << capture::text();
    EXPECT_LT(loaded, first(Event::Kind::user_fpga_configured));
    EXPECT_EQ(last(Event::Kind::design_loaded), loaded);
}

INSTANTIATE_TEST_SUITE_P(Families, BringUp, ::testing::ValuesIn(kBringUps),
                         [](const auto& info) { return std::string(info.param.family->name); });

// kappa switches its three power groups on in the reverse order of its power-down: group 1
// before P0V88, group 2 after the transceiver supplies and before P1V8, group 3 before P2V4.
TEST_F(IntelController, KappaPowerGroupsBetweenItsSupplies) {
    ASSERT_NO_FATAL_FAILURE(place(kKappa));
    ASSERT_EQ(power_up(kSite), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(controller().power_groups(), 3);
    std::vector<uint64_t> groups;
    for (const Event& e : controller().events()) {
        if (e.kind == Event::Kind::write && e.reg == 5 && e.value == 1) groups.push_back(e.order);
    }
    ASSERT_EQ(groups.size(), 3u);
    const auto enabled = [&](uint16_t bit) {
        for (const auto& w : emu(kSite).expanders.at(0x21)->stamped_writes()) {
            if (w.word & bit) return w.order;
        }
        return kNever;
    };
    EXPECT_LT(groups[0], enabled(0x4000));  // P0V88
    EXPECT_LT(enabled(0x8000), groups[1]);  // TGXB
    EXPECT_LT(groups[1], enabled(0x0040));  // P1V8
    EXPECT_LT(groups[2], enabled(0x0010));  // P2V4
    // The module's own power-down takes the groups back.
    ASSERT_EQ(kappa_power_down(h(), 0, kSite * 4), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(controller().power_groups(), 0);
}

// The variables of each family reach their controller register; kappa has no LED test.
struct SwitchCase {
    const Family* family;
    const char* variable;
    uint8_t reg;
    uint8_t value;
};

const SwitchCase kSwitches[] = {
    {&kZeta, "CTRL_JTAG", kJtag, 1},
    {&kZeta, "CTRL_LED_TEST", kLedTest, 1},
    {&kZeta, "CTRL_UART", kUart, 1},
    {&kZeta, "DISABLE_TEMP_MON", kWatch, 0},
    {&kIota, "CTRL_JTAG", kJtag, 1},
    {&kIota, "CTRL_LED_TEST", kLedTest, 1},
    {&kIota, "CTRL_UART", kUart, 1},
    {&kIota, "DISABLE_TEMP_MON", kWatch, 1},
    {&kKappa, "CTRL_JTAG", kJtag, 1},
    {&kKappa, "CTRL_LED_TEST", kLedTest, 0},
    {&kKappa, "TEMPERATURE_SENSOR_SKIP", kWatch, 0},
};

class Switches : public IntelController, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, VariableSetsItsRegisterAndTheShutdownStaysArmed) {
    const SwitchCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(place(*c.family));
    EnvVar on(env(c.variable));
    ASSERT_EQ(power_up(kSite), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(reg(c.reg), c.value);
    EXPECT_EQ(emu(kSite).registers.at(0x2F)->bytes()[0x19], 85);
    EXPECT_EQ(first(Event::Kind::design_loaded), kNever);  // no CTRL_BITFILE, no new design
}

INSTANTIATE_TEST_SUITE_P(Families, Switches, ::testing::ValuesIn(kSwitches), [](const auto& info) {
    return std::string(info.param.family->name) + "_" + info.param.variable;
});

// A value the family does not know: the texts of the configuration analysis, and not one
// request to the module: no controller design, no setting, no supply.
struct WrongCase {
    const Family* family;
    Key key;
    const char* values_line;
};

const WrongCase kWrong[] = {
    {&kZeta, {"gxb_supply_voltage", "P0V9"}, "  possible values are: 'P1V0', 'P1V1'\n"},
    {&kIota, {"gxb_supply_voltage", "P1V1"}, "  possible values are: 'P1V0', 'P0V9'\n"},
    {&kIota,
     {"bitstream_option", "zip"},
     "  possible values are: 'compressed', 'uncompressed', 'encrypted'\n"},
    {&kZeta, {"oct_resistor_ta1", "50R"}, "  possible values are: '100R', '240R'\n"},
    {&kZeta,
     {"tile_io", "Onboard"},
     "  possible values are: 'onboard', 'extern', 'ONBOARD', 'EXTERN'\n"},
    {&kKappa, {"vref_source_ta0", "MB"}, "  possible values are: 'FM', 'EB'\n"},
    {&kKappa,
     {"tile2_io", "inside"},
     "  possible values are: 'onboard', 'extern', 'ONBOARD', 'EXTERN'\n"},
};

class WrongValues : public IntelController, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(WrongValues, RefusedBeforeTheModuleIsTouched) {
    const WrongCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(place(*c.family, {c.key}));
    EnvVar bitfile(env("CTRL_BITFILE"), ctrl_bit.path());
    const size_t before = sys.all_requests();
    EXPECT_EQ(power_up(kSite), E_VEXTREL_CONFIG_WRONG_ENTRY);
    const std::string line =
        std::string("'") + c.key.second + "' is not a valid value for <fm." + c.key.first + ">!\n";
    EXPECT_TRUE(has(line)) << capture::text();
    EXPECT_TRUE(has(c.values_line)) << capture::text();
    EXPECT_EQ(sys.all_requests(), before);
    EXPECT_TRUE(controller().events().empty());
    std::lock_guard lock(emu(kSite).controller_port->mu);
    EXPECT_EQ(emu(kSite).controller_port->pulses, 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, WrongValues, ::testing::ValuesIn(kWrong), [](const auto& info) {
    return std::string(info.param.family->name) + "_" + info.param.key.first;
});

// A controller design that cannot be loaded ends the power-up before any supply.
TEST_F(IntelController, UnreadableControllerDesignStopsBeforeTheSupplies) {
    ASSERT_NO_FATAL_FAILURE(place(kZeta));
    EnvVar bitfile(env("CTRL_BITFILE"), "/nonexistent/fm_ctrl.bit");
    EXPECT_NE(power_up(kSite), E_VEXTREL_OK);
    EXPECT_TRUE(
        has("Programming the FM-Controller at <TC1> with '/nonexistent/fm_ctrl.bit' "
            "failed"))
        << capture::text();
    EXPECT_EQ(first_supply(), kNever);
}

// LIBVEXTREL_<family>_PMBUS_FILE programs the family's converters before the host switches any
// of them on.
struct FileCase {
    const Family* family;
    std::vector<uint8_t> devices;   // the converters the file covers
    std::vector<uint8_t> switched;  // those the power-up switches on (TA2's PVIO on 0x43)
};

const FileCase kFiles[] = {
    {&kZeta, {0x30, 0x31, 0x32, 0x34, 0x43, 0x44}, {0x30, 0x31, 0x32, 0x34, 0x43}},
    {&kIota, {0x30, 0x31, 0x43, 0x44}, {0x30, 0x31, 0x43}},
    {&kKappa, {0x30, 0x31, 0x32, 0x43, 0x44}, {0x30, 0x31, 0x32, 0x43}},
};

class ControllerPmbusFile : public IntelController,
                            public ::testing::WithParamInterface<FileCase> {};

TEST_P(ControllerPmbusFile, ProgrammedBeforeSwitchOn) {
    const FileCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(place(*c.family));
    // One record per converter: a write of 0x5A to MFR_SPECIFIC_00 (0xD0), without PEC.
    std::vector<isptest::Bytes> records;
    for (uint8_t d : c.devices) records.push_back(isptest::record(15, {d, 0, 0xD0, 0x5A}));
    const std::string file = isptest::write_file(std::string(c.family->name) + "_module.isphex",
                                                 isptest::hex_text(isptest::concat(records)));
    EnvVar isp(env("PMBUS_FILE"), file.c_str());
    ASSERT_EQ(power_up(kSite), E_VEXTREL_OK) << capture::text();
    for (uint8_t d : c.devices) {
        const auto writes = emu(kSite).converters.at(d)->writes();
        const auto programmed = std::find_if(writes.begin(), writes.end(), [](const auto& w) {
            return w.command == 0xD0 && w.data == std::vector<uint8_t>{0x5A};
        });
        EXPECT_NE(programmed, writes.end()) << int(d);
        const auto on = std::find_if(writes.begin(), writes.end(), [](const auto& w) {
            return w.command == 0x01 && w.data == std::vector<uint8_t>{0x80};
        });
        const bool switched =
            std::find(c.switched.begin(), c.switched.end(), d) != c.switched.end();
        EXPECT_EQ(on != writes.end(), switched) << int(d);
        if (switched) {
            EXPECT_LT(programmed, on) << int(d);
        }
    }
    EXPECT_TRUE(has("# Loading isp file '" + file + "' into PMBUS devices\n")) << capture::text();
}

INSTANTIATE_TEST_SUITE_P(Families, ControllerPmbusFile, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.family->name); });

}  // namespace
}  // namespace fmtest
