// The module settings of the processor families (beta, eta) and alpha's temperature algorithm:
// each value reaches the module's pins or registers, the pins before any supply is enabled, and a
// value the family does not know stops the power-up before the module sees any I2C traffic.
#include <gtest/gtest.h>
#include <libconfig.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "emu/description.h"
#include "fm_fixture.h"
#include "vextrel/config.h"
#include "vextrel/fm_power.h"

namespace fmtest {
namespace {

// Supply enables of expander 0x20 on the layout alpha, beta and eta share (core, AUX, IO, MGT).
constexpr uint16_t kSupplyEnables = 0x0F00;

using Value = std::variant<const char*, int>;

class ModuleSettings : public FmSystem {
  protected:
    // A module of `product` in site 2 whose section "fm" holds `member` = `value`.
    void place(const char* product, int32_t code, const char* member, Value value) {
        add(2, product);
        start();
        describe(2, code, "1", {{9, 1500, 0}});
        auto* config = const_cast<config_t*>(vextrel_config(h()));
        ASSERT_NE(config, nullptr);
        config_setting_t* fm = config_lookup(config, "fm");
        if (!fm) fm = config_setting_add(config_root_setting(config), "fm", CONFIG_TYPE_GROUP);
        if (!member) return;
        if (const char* const* text = std::get_if<const char*>(&value)) {
            config_setting_set_string(config_setting_add(fm, member, CONFIG_TYPE_STRING), *text);
        } else {
            config_setting_set_int(config_setting_add(fm, member, CONFIG_TYPE_INT),
                                   std::get<int>(value));
        }
    }
    // The output word `address` held just before the first write that enabled a supply.
    uint16_t before_first_supply(uint8_t address) {
        uint64_t first_supply = UINT64_MAX;
        for (const auto& w : emu(2).expanders.at(0x20)->stamped_writes()) {
            if (w.word & kSupplyEnables) {
                first_supply = w.order;
                break;
            }
        }
        uint16_t held = 0;
        for (const auto& w : emu(2).expanders.at(address)->stamped_writes()) {
            if (w.order < first_supply) held = w.word;
        }
        return held;
    }
};

// Which pins each value drives, as recorded for the module's hardware: boot mode on 0x20 bits
// 14-15 (JTAG 00, SPI-FLASH 01, SD-CARD 10); on expander 0x22 ps_npor bit 0, ps_nsrst bit 1
// (ACTIVE = 1), beta's usb_mode bits 2-3, usb_id bit 4, geth_config2 bits 5-6, geth_config3
// bits 7-8 (position in the value list); eta's lanes 0-3 on bits 2-5 (second transceiver = 1),
// pudc_b bit 6 (VCC = 1).
struct PinCase {
    const char* family;
    const char* member;  // null: the module's section has no setting
    const char* value;
    uint8_t expander;
    uint16_t mask;
    uint16_t pins;
};

const PinCase kPinCases[] = {
    {"beta", nullptr, nullptr, 0x22, 0xFFFF, 0x0000},
    {"beta", nullptr, nullptr, 0x20, 0xC000, 0x0000},
    {"beta", "boot_mode", "SPI-FLASH", 0x20, 0xC000, 0x4000},
    {"beta", "boot_mode", "SD-CARD", 0x20, 0xC000, 0x8000},
    {"beta", "ps_npor", "ACTIVE", 0x22, 0xFFFF, 0x0001},
    {"beta", "ps_nsrst", "ACTIVE", 0x22, 0xFFFF, 0x0002},
    {"beta", "usb_mode", "OTG", 0x22, 0xFFFF, 0x0004},
    {"beta", "usb_mode", "DEVICE", 0x22, 0xFFFF, 0x0008},
    {"beta", "usb_id", "A/B-CABLE-DETECT", 0x22, 0xFFFF, 0x0010},
    {"beta", "geth_config2", "LED0", 0x22, 0xFFFF, 0x0020},
    {"beta", "geth_config2", "VCC_MIO1", 0x22, 0xFFFF, 0x0040},
    {"beta", "geth_config3", "LED1", 0x22, 0xFFFF, 0x0100},
    {"beta", "geth_config3", "VCC_MIO1", 0x22, 0xFFFF, 0x0180},
    {"eta", nullptr, nullptr, 0x22, 0xFFFF, 0x0000},
    {"eta", "boot_mode", "SD-CARD", 0x20, 0xC000, 0x8000},
    {"eta", "ps_npor", "ACTIVE", 0x22, 0xFFFF, 0x0001},
    {"eta", "ps_nsrst", "ACTIVE", 0x22, 0xFFFF, 0x0002},
    {"eta", "ps_mgt_lane_0", "vextrel_mgt_07", 0x22, 0xFFFF, 0x0004},
    {"eta", "ps_mgt_lane_1", "vextrel_mgt_06", 0x22, 0xFFFF, 0x0008},
    {"eta", "ps_mgt_lane_2", "vextrel_mgt_05", 0x22, 0xFFFF, 0x0010},
    {"eta", "ps_mgt_lane_3", "vextrel_mgt_04", 0x22, 0xFFFF, 0x0020},
    {"eta", "ps_mgt_lane_3", "vextrel_mgt_00", 0x22, 0xFFFF, 0x0000},
    {"eta", "pudc_b", "VCC", 0x22, 0xFFFF, 0x0040},
    {"eta", "pudc_b", "GND", 0x22, 0xFFFF, 0x0000},
};

// The product and dispatcher code of a module of `family`.
std::pair<std::string, int32_t> module_of(const std::string& family) {
    if (family == "beta") return {"FM-C1", VEXTREL_FM_CODE_BETA_PS};
    if (family == "eta") return {vemu::fm_product_of_family("eta"), VEXTREL_FM_CODE_ETA};
    return {vemu::fm_product_of_family("alpha"), VEXTREL_FM_CODE_ALPHA};
}

class PinSettings : public ModuleSettings, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinSettings, ValueIsOnThePinsBeforeAnySupplyAndStaysThere) {
    const PinCase& c = GetParam();
    const auto [product, code] = module_of(c.family);
    ASSERT_NO_FATAL_FAILURE(place(product.c_str(), code, c.member, c.value));
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(before_first_supply(c.expander) & c.mask, c.pins);
    EXPECT_EQ(emu(2).expanders.at(c.expander)->outputs() & c.mask, c.pins);
    // The processor still comes up and its reset is released with the settings in place.
    EXPECT_EQ(power_good(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(anyboard_release_reset(h(), list(), 0, 2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(emu(2).expanders.at(c.expander)->outputs() & c.mask & ~0x2000, c.pins);
}

std::string case_name(const PinCase& c) {
    std::string name = std::string(c.family) + "_" + (c.member ? c.member : "none") + "_" +
                       (c.value ? c.value : "") + "_" + std::to_string(c.expander);
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(BetaAndEta, PinSettings, ::testing::ValuesIn(kPinCases),
                         [](const auto& info) { return case_name(info.param); });

// alpha, beta and eta enable their supplies in two stages: core and MGT first, the I/O supply
// with the PVIO run bits (expander 0x21) after it; the processor reset (0x20 bit 13) stays held
// through the power-up and is released only afterwards.
class TwoStages : public ModuleSettings, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoStages, CoreBeforeIoAndPvioAndTheResetReleasedLast) {
    const auto [product, code] = module_of(GetParam());
    ASSERT_NO_FATAL_FAILURE(place(product.c_str(), code, nullptr, 0));
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    const auto first = [&](uint8_t address, uint16_t bits) {
        for (const auto& w : emu(2).expanders.at(address)->stamped_writes()) {
            if (w.word & bits) return w.order;
        }
        return UINT64_MAX;
    };
    const uint64_t core = first(0x20, 0x0100), io = first(0x20, 0x0400);
    const uint64_t pvio = first(0x21, 0x0002);  // TA2 runs from the module's converter
    ASSERT_NE(io, UINT64_MAX);
    EXPECT_LT(core, io);
    EXPECT_LT(io, pvio);
    EXPECT_NE(pvio, UINT64_MAX);
    EXPECT_EQ(first(0x20, 0x2000), UINT64_MAX);
    ASSERT_EQ(anyboard_release_reset(h(), list(), 0, 2), E_VEXTREL_OK) << capture::text();
    const bool processor = std::string(GetParam()) != "alpha";
    EXPECT_EQ((emu(2).expanders.at(0x20)->outputs() & 0x2000) != 0, processor);
}

INSTANTIATE_TEST_SUITE_P(AlphaBetaEta, TwoStages, ::testing::Values("alpha", "beta", "eta"),
                         [](const auto& info) { return std::string(info.param); });

// alpha's monitor runs its second temperature algorithm only when the module asks for it
// (register 0x23 of the temperature monitor at 0x2F).
TEST_F(ModuleSettings, AlphaSwitchesTheTemperatureAlgorithmOnRequest) {
    const auto [product, code] = module_of("alpha");
    ASSERT_NO_FATAL_FAILURE(place(product.c_str(), code, "switch_temperature_algorithm", 1));
    const auto& monitor = emu(2).registers.at(0x2F);
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(monitor->bytes()[0x23], 1);
    EXPECT_EQ(monitor->bytes()[0x19], 85);  // the shutdown temperature is still set
}

TEST_F(ModuleSettings, AlphaLeavesTheAlgorithmAloneWithoutTheSetting) {
    const auto [product, code] = module_of("alpha");
    ASSERT_NO_FATAL_FAILURE(place(product.c_str(), code, nullptr, 0));
    const auto& monitor = emu(2).registers.at(0x2F);
    monitor->set_byte(0x23, 0x5A);
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(monitor->bytes()[0x23], 0x5A);
}

// A value the family does not know: the texts and status of the configuration analysis, and
// not one I2C request to the module, so no supply is on.
struct WrongCase {
    const char* family;
    const char* member;
    Value value;
    int32_t status;
    const char* line;
    const char* values_line;  // the list of allowed values, or null
};

const WrongCase kWrongCases[] = {
    {"beta", "boot_mode", "QSPI", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'QSPI' is not a valid value for <fm.boot_mode>!\n",
     "  possible values are: 'JTAG', 'SPI-FLASH', 'SD-CARD'\n"},
    {"beta", "usb_mode", "HOSTX", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'HOSTX' is not a valid value for <fm.usb_mode>!\n",
     "  possible values are: 'HOST', 'OTG', 'DEVICE'\n"},
    {"beta", "usb_id", "CABLE", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'CABLE' is not a valid value for <fm.usb_id>!\n",
     "  possible values are: 'UNUSED', 'A/B-CABLE-DETECT'\n"},
    {"beta", "ps_npor", "OFF", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'OFF' is not a valid value for <fm.ps_npor>!\n",
     "  possible values are: 'SWITCH', 'ACTIVE'\n"},
    {"beta", "geth_config2", "LED1", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'LED1' is not a valid value for <fm.geth_config2>!\n",
     "  possible values are: 'GND', 'LED0', 'VCC_MIO1'\n"},
    {"beta", "geth_config3", "VCC", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'VCC' is not a valid value for <fm.geth_config3>!\n",
     "  possible values are: 'GND', 'LED0', 'LED1', 'VCC_MIO1'\n"},
    {"eta", "ps_mgt_lane_1", "vextrel_mgt_03", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'vextrel_mgt_03' is not a valid value for <fm.ps_mgt_lane_1>!\n",
     "  possible values are: 'vextrel_mgt_02', 'vextrel_mgt_06'\n"},
    {"eta", "pudc_b", "PULLUP", E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'PULLUP' is not a valid value for <fm.pudc_b>!\n", "  possible values are: 'GND', 'VCC'\n"},
    {"eta", "ps_nsrst", 1, E_VEXTREL_CONFIG_MISSING_ENTRY,
     "Entry <fm.ps_nsrst> exists in config file but does not have a string value!\n", nullptr},
    {"alpha", "switch_temperature_algorithm", 2, E_VEXTREL_CONFIG_WRONG_ENTRY,
     "'2' is out of range for <fm.switch_temperature_algorithm>! Must be in range of 0...1.\n",
     nullptr},
    {"alpha", "switch_temperature_algorithm", "on", E_VEXTREL_CONFIG_MISSING_ENTRY,
     "Entry <fm.switch_temperature_algorithm> exists in config file but does not have a long "
     "value!\n",
     nullptr},
};

class WrongSettings : public ModuleSettings, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(WrongSettings, RefusedBeforeTheModuleIsTouched) {
    const WrongCase& c = GetParam();
    const auto [product, code] = module_of(c.family);
    ASSERT_NO_FATAL_FAILURE(place(product.c_str(), code, c.member, c.value));
    const size_t before = sys.all_requests();
    EXPECT_EQ(power_up(2), c.status);
    EXPECT_TRUE(has(c.line)) << capture::text();
    if (c.values_line) {
        EXPECT_TRUE(has(c.values_line)) << capture::text();
    }
    EXPECT_EQ(sys.all_requests(), before);
    for (const auto& [address, expander] : emu(2).expanders) {
        EXPECT_TRUE(expander->stamped_writes().empty()) << int(address);
    }
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, WrongSettings, ::testing::ValuesIn(kWrongCases),
                         [](const auto& info) {
                             return std::string(info.param.family) + "_" + info.param.member + "_" +
                                    std::to_string(info.index);
                         });

}  // namespace
}  // namespace fmtest
