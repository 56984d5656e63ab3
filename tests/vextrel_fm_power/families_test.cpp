// Every board family powers up its emulated module and passes its power-good check; the
// processor families release their reset; the Intel families open their module link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "emu/description.h"
#include "emu/system.h"
#include "fm_fixture.h"
#include "vextrel/constants.h"
#include "vextrel/pmbus.h"
#include "vextrel_power/family_products.h"

namespace fmtest {
namespace {

struct FamilyCase {
    const char* family;
    const char* product;  // null: the first product of the family
    int32_t code;
    uint8_t reset_expander;  // 0: no processor part
};

constexpr FamilyCase kFamilies[] = {
    {"alpha", nullptr, VEXTREL_FM_CODE_ALPHA, 0},
    {"beta", "FM-C1", VEXTREL_FM_CODE_BETA_PS, 0x20},
    {"gamma", nullptr, VEXTREL_FM_CODE_GAMMA, 0},
    {"delta", nullptr, VEXTREL_FM_CODE_DELTA, 0},
    {"zeta", nullptr, VEXTREL_FM_CODE_ZETA, 0},
    {"eta", nullptr, VEXTREL_FM_CODE_ETA, 0x20},
    {"iota", nullptr, VEXTREL_FM_CODE_IOTA, 0},
    {"kappa", nullptr, VEXTREL_FM_CODE_KAPPA, 0},
    {"theta", nullptr, VEXTREL_FM_CODE_THETA, 0},
    {"mu", nullptr, VEXTREL_FM_CODE_MU, 0},
    {"lambda", nullptr, VEXTREL_FM_CODE_LAMBDA, 0},
};

class Families : public FmSystem, public ::testing::WithParamInterface<FamilyCase> {
  protected:
    // A module of the family in site 2 with the second top connector at 1.5 V, the first
    // connector every family has.
    void place() {
        const FamilyCase& c = GetParam();
        const std::string product = c.product ? c.product : vemu::fm_product_of_family(c.family);
        ASSERT_FALSE(product.empty());
        ASSERT_EQ(vextrel_fm_family_code(fm_family_from_name(product.c_str())), c.code);
        add(2, product);
        start();
        describe(2, c.code, "1", {{9, 1500, 0}});
    }
    std::string env(const char* what) {
        std::string name = std::string("LIBVEXTREL_") + GetParam().family + "_" + what;
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return name;
    }
};

TEST_P(Families, PowerUpPassesPowerGood) {
    const FamilyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(place());
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(power_good(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(anyboard_release_reset(h(), list(), 0, 2), E_VEXTREL_OK) << capture::text();
    if (c.reset_expander) {
        EXPECT_TRUE(emu(2).expanders.at(c.reset_expander)->outputs() & 0x2000);
    }
}

// Every family checks the controller FPGA's revision first, with the same override.
TEST_P(Families, OldControllerRefusedUnlessRevisionsAreIgnored) {
    ASSERT_NO_FATAL_FAILURE(place());
    h()->mb[0].ctrl_rev = 911;
    const size_t before = sys.all_requests();
    EXPECT_EQ(power_up(2), E_VEXTREL_INVALID_VERSION) << capture::text();
    EXPECT_TRUE(has("Failed to power-on FPGA module. Firmware update is required\n"));
    EXPECT_EQ(sys.all_requests(), before);
    ScopedEnv ignore("LIBVEXTREL_IGNORE_REVISIONS");
    EXPECT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
}

// The over-temperature shutdown of a module stays on whatever a family-named variable says;
// only iota has a setting that switches it off.
TEST_P(Families, OnlyIotasSettingSwitchesTheShutdownOff) {
    const bool iota = std::string(GetParam().family) == "iota";
    ASSERT_NO_FATAL_FAILURE(place());
    const std::string name = env("DISABLE_SHUTDOWN");
    ScopedEnv off(name.c_str());
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(emu(2).registers.at(0x2F)->bytes()[0x19], iota ? 0 : 85) << name;
    EXPECT_EQ(has("Over-temperature shutdown is disabled"), iota) << capture::text();
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, Families, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.family); });

// Module-relative codes of the connectors named by the I/O voltage keys.
const std::map<std::string, uint32_t> kConnectorCodes = {
    {"ta0", 0x41040000},   {"ta1", 0x00},         {"ta2", 0x01},         {"tab0", 0x5C040000},
    {"tb0", 0x42040000},   {"tb1", 0x02},         {"tb2", 0x03},         {"ba0", 0x01040000},
    {"ba1", 0x10},         {"ba2", 0x11},         {"bab0", 0x1C040000},  {"bb0", 0x02040000},
    {"bb1", 0x12},         {"bb2", 0x13},         {"ta1v1", 0x23},       {"ta2v1", 0x24},
    {"tb1v2", 0x42250000}, {"td1v2", 0x44250000}, {"tf1v2", 0x46250000}, {"th1v2", 0x48250000}};

// Each family bit with the connectors its modules have (those whose I/O voltage mask holds the
// bit) and one connector that no module of its family has (beta's bits 2 and 4 share one
// sequence, as zeta's 32 and 128 do).
struct BitCase {
    int32_t bit;
    const char* connectors;
    const char* lacks;
};
const BitCase kBits[] = {
    {1, "ta1 ta2 tb1 tb2 ba1 ba2 bb1 bb2", "ta1v1"},
    {2, "ta1 ta2 tb1 tb2 ba1 ba2 bb1 bb2", "ta0"},
    {4, "ta1 ta2", "ta1v1"},
    {8, "ta1 ta2 tb1 tb2 ba1 ba2 bb1 bb2 ta1v1 ta2v1", "tb0"},
    {16, "ta1 ta2 tb1 tb2 bb1 bb2", "ba1"},
    {32, "ta1 ta2 tb1 tb2 ba1 ba2 bb1 bb2", "ta2v1"},
    {64, "ta2 tb1 tb2 bb1 bb2", "ta1"},
    {128, "ta1 ta2 tb1 tb2 ba1 ba2 bb1 bb2", "bb0"},
    {256, "ta2 tb2 ba1 bb1 bb2 tb1v2 td1v2 tf1v2 th1v2", "tb1"},
    {512, "ta1 ta2 tb1 tb2 bb1 bb2", "ba2"},
    {1024, "ta0 ta1 ta2 tab0 tb0 tb1 tb2 ba0 ba1 ba2 bab0 bb0 bb1 bb2 ta1v1 ta2v1", "tb1v2"},
    {2048, "ta0 ta1 ta2 tb0 tb1 tb2 ba0 ba1 ba2 bb0 bb1 bb2 ta1v1 ta2v1", "tab0"},
    {4096, "ta1 ta2 tb1 tb2", "bb1"},
};

// The code of connector `name` of the module in site 2.
vextrel_fm_connector at_site_2(const std::string& name, int32_t millivolt) {
    const uint32_t own = kConnectorCodes.at(name);
    const uint32_t code = own >= 256 ? own + 8 : own >= 0x23 ? own + 4 : own + 8;
    return {code, millivolt, 0};
}

class FamilyBits : public FmSystem, public ::testing::WithParamInterface<BitCase> {
  protected:
    bool listed(const std::string& name) {
        const std::string list = std::string(" ") + GetParam().connectors + " ";
        return list.find(" " + name + " ") != std::string::npos;
    }
};

// The power sequences take every connector of their module: the four top connectors get their
// PVIO converters (TA1 0x43 page 1, TA2 0x43 page 0, TB1 0x44 page 1, TB2 0x44 page 0), the
// others are left alone; a connector the module does not have fails.
TEST_P(FamilyBits, EveryConnectorOfTheBitIsServedAndNoOther) {
    const BitCase& c = GetParam();
    const std::string product = powertest::product_of_family(c.bit);
    ASSERT_FALSE(product.empty());
    add(2, product);
    start();
    std::vector<vextrel_fm_connector> cons;
    std::istringstream names(c.connectors);
    for (std::string n; names >> n;) cons.push_back(at_site_2(n, 1200));
    vextrel_fm_module& m = describe(2, vextrel_fm_family_code(c.bit), "1", cons);
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    const std::pair<const char*, std::pair<uint8_t, unsigned>> top[] = {
        {"ta1", {0x43, 1}}, {"ta2", {0x43, 0}}, {"tb1", {0x44, 1}}, {"tb2", {0x44, 0}}};
    for (const auto& [name, at] : top) {
        EXPECT_EQ(converter(2, at.first, at.second, 0x21),
                  listed(name) ? pmbus_value_to_linear16(1.2) : 0)
            << name;
    }
    m.connectors[0] = at_site_2(c.lacks, 1200);
    capture::calls().clear();
    EXPECT_EQ(power_up(2), E_VEXTREL_INTERNAL_ERROR) << c.lacks;
    char line[64];
    std::snprintf(line, sizeof line, "Invalid prompath con value: 0x%08x\n", m.connectors[0].con);
    EXPECT_TRUE(has(line)) << capture::text();
}

INSTANTIATE_TEST_SUITE_P(AllBits, FamilyBits, ::testing::ValuesIn(kBits),
                         [](const auto& info) { return "bit" + std::to_string(info.param.bit); });

TEST(FamilyCodes, FamilyBitsMapToDispatcherCodes) {
    const std::pair<int32_t, int32_t> table[] = {
        {1, 1},    {2, 2},   {4, 3},    {8, 4},    {16, 11},   {32, 6}, {64, 7},   {128, 6},
        {256, 10}, {512, 8}, {1024, 9}, {2048, 5}, {4096, 12}, {3, -1}, {8192, -1}};
    for (const auto& [bit, code] : table) EXPECT_EQ(vextrel_fm_family_code(bit), code) << bit;
}

}  // namespace
}  // namespace fmtest

namespace fmtest {
namespace {

// Description files choose the family of each site's module.
TEST(FmDescription, SitesGetTheirFamiliesAndBadEntriesAreRefused) {
    struct Case {
        const char* modules;
        bool loads;
    } cases[] = {
        {"{ motherboard = 1; site = \"tc3\"; family = \"kappa\"; }, "
         "{ site = \"ta1\"; product = \"FM-E3\"; ext12_missing = true; never_good_converter = "
         "0x33; }",
         true},
        {"{ site = \"tx9\"; family = \"mu\"; }", false},
        {"{ site = \"ta1\"; family = \"omega\"; }", false},
        {"{ motherboard = 3; site = \"ta1\"; family = \"mu\"; }", false},
    };
    for (const auto& c : cases) {
        char name[] = "/tmp/fm_descriptionXXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        const std::string text =
            std::string("system = { motherboards = 2; fpga_modules = ( ") + c.modules + " ); };\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        bool loaded = true;
        try {
            vemu::load_description(name);
        } catch (const std::runtime_error&) {
            loaded = false;
        }
        std::remove(name);
        EXPECT_EQ(loaded, c.loads) << c.modules;
    }
    vemu::Tree tree;
    vemu::SystemOptions options;
    options.motherboards = 2;
    options.fpga_modules = {{1, 3, "FM-K1", {}}, {0, 0, "FM-E3", {}}};
    const vemu::System system = vemu::build_system(tree, options);
    ASSERT_EQ(system.fpga_modules.size(), 2u);
    EXPECT_EQ(system.fpga_modules[0].family, "kappa");
    EXPECT_EQ(system.i2c[1]->find({3, 0, 0, 0x21}), system.fpga_modules[0].expanders.at(0x21));
    EXPECT_NE(system.i2c[1]->find({3, 0, 0x50}), nullptr);
    EXPECT_EQ(system.fpga_modules[1].family, "mu");
    EXPECT_NE(system.i2c[0]->find({0, 0, 0, 0x2F}), nullptr);
}

}  // namespace
}  // namespace fmtest
