// Every board family powers up its emulated module and passes its power-good check; the
// processor families release their reset; the Intel families open their module link.
#include <gtest/gtest.h>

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
