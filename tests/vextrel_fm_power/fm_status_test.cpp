// The FPGA-module status query and the site look-ups of the board list.
#include "vextrel/fm_status.h"

#include <gtest/gtest.h>

#include "fm_fixture.h"
#include "vextrel/scan.h"
#include "vextrel/sites.h"

namespace fmtest {
namespace {

// Every test here uses one motherboard, and a module in site n is described with con n times four,
// the value the status query takes.
class FmStatus : public FmSystem {};

TEST_F(FmStatus, ReportsFamilyExpandersMonitorAndRails) {
    add(1, "FM-E3");
    start();
    scan();
    describe(1, VEXTREL_FM_CODE_MU);
    // The status is read after the power-up, so the expander pins and converter values reflect
    // what the sequence switched on.
    ASSERT_EQ(power_up(1), E_VEXTREL_OK) << capture::text();
    vextrel_fm_status st;
    // con 4 is site 1, where the FM-E3 module sits.
    ASSERT_EQ(__vextrel_get_fm_status(h(), 0, 4, &st), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(st.family, 16u);
    EXPECT_EQ(st.expander_count, 2u);
    EXPECT_EQ(st.expander_address[1], 0x25);
    EXPECT_EQ(st.expander_pins[0] & 0x0010, 0x0010);  // P5V0 good
    EXPECT_EQ(st.temperature_shutdown, 85);
    EXPECT_EQ(st.rail_count, 13u);
    EXPECT_EQ(st.rails[10].address, 0x30);
    // 0x0D99 in LINEAR16 at 2^-12 V is 0.85 V, the core rail of the converter at 0x30.
    EXPECT_EQ(st.rails[10].vout, 0x0D99);
    EXPECT_EQ(st.rails[10].status_word & 0x0800, 0);
}

TEST_F(FmStatus, RefusalsBeforeAndAfterThePromRead) {
    add(0, "FM-E3");
    sys.i2c(0).add_prom({2, 0, 0x50}, boardtest::prom_image(2, "EB-LOOP"));
    start();
    scan();
    // Both parameter refusals must come before any I2C request: con 2 is not a multiple of four,
    // and motherboard 1 does not exist in a one-board system.
    const size_t before = sys.all_requests();
    vextrel_fm_status st;
    EXPECT_EQ(__vextrel_get_fm_status(h(), 0, 2, &st), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(__vextrel_get_fm_status(h(), 1, 0, &st), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(sys.all_requests(), before);
    EXPECT_TRUE(has("The FPGA module parameter has an invalid value\n"));
    // con 8 is site 2, where the EB-LOOP PROM was added; it is read and refused as not an FPGA
    // module.
    EXPECT_EQ(__vextrel_get_fm_status(h(), 0, 8, &st), E_VEXTREL_IDPROM_WRONG_ENTRY);
    EXPECT_TRUE(has("is not an FPGA module\n")) << capture::text();
    // con 12 is site 3, which holds nothing, so the PROM read itself fails.
    EXPECT_NE(__vextrel_get_fm_status(h(), 0, 12, &st), E_VEXTREL_OK);  // empty site
    EXPECT_TRUE(has("Failed to read IDPROM <"));
}

TEST_F(FmStatus, SiteNamesAndI2cPrefixesOfTheBoardList) {
    add(2, "FM-E3");
    start();
    scan();
    int32_t index = -1;
    for (int32_t i = 0; i < h()->board_count; ++i) {
        if (h()->boards[i].con == 8 && h()->boards[i].level == 0) index = i;
    }
    ASSERT_GE(index, 0);
    // At the default hardware revision site 2 is named TA3; revision 0x8000 below changes it to
    // FA2.
    EXPECT_STREQ(site_name(h(), index), "TA3");
    uint8_t prefix[4] = {};
    ASSERT_EQ(site_i2c_prefix(h(), index, prefix), E_VEXTREL_OK);
    EXPECT_EQ(std::vector<uint8_t>(prefix, prefix + 4), (std::vector<uint8_t>{3, 2, 0, 0}));
    h()->mb[0].hw_rev = 0x8000;
    EXPECT_STREQ(site_name(h(), index), "FA2");
    // An index equal to board_count is past the list and yields no name.
    EXPECT_EQ(site_name(h(), h()->board_count), nullptr);
    // con 9 is not a multiple of four, so both look-ups fail for this entry.
    h()->boards[index].con = 9;
    EXPECT_EQ(site_i2c_prefix(h(), index, prefix), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(site_name(h(), index), nullptr);
}

}  // namespace
}  // namespace fmtest
