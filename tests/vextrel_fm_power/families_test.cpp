// Every board family powers up its emulated module and passes its power-good check; the
// processor families release their reset; the Intel families open their module link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "emu/description.h"
#include "emu/system.h"
#include "fm_fixture.h"
#include "vextrel/constants.h"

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

class Families : public FmSystem, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(Families, PowerUpPassesPowerGood) {
    const FamilyCase& c = GetParam();
    const std::string product = c.product ? c.product : vemu::fm_product_of_family(c.family);
    ASSERT_FALSE(product.empty());
    ASSERT_EQ(vextrel_fm_family_code(fm_family_from_name(product.c_str())), c.code);
    add(2, product);
    start();
    describe(2, c.code, "1", {{8, 1800, 0}, {9, 1200, 1}, {10, 1500, 0}, {11, 1000, 0}});
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(power_good(2), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(anyboard_release_reset(h(), list(), 0, 2), E_VEXTREL_OK) << capture::text();
    if (c.reset_expander) {
        EXPECT_TRUE(emu(2).expanders.at(c.reset_expander)->outputs() & 0x2000);
    }
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, Families, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.family); });

TEST(FamilyCodes, FamilyBitsMapToDispatcherCodes) {
    const std::pair<int32_t, int32_t> table[] = {
        {1, 1},    {2, 2},   {4, 3},    {8, 4},     {16, 5},    {32, 6}, {64, 7},   {128, 6},
        {256, 10}, {512, 8}, {1024, 9}, {2048, 11}, {4096, 12}, {3, -1}, {8192, -1}};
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
         "{ site = \"ta1\"; product = \"FM-L1\"; ext12_missing = true; never_good_converter = "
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
    options.fpga_modules = {{1, 3, "FM-K1", {}}, {0, 0, "FM-L1", {}}};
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
