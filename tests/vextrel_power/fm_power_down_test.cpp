// Power-down of the zeta and kappa module families, against journaling devices on the module.
#include <gtest/gtest.h>

#include "power_fixture.h"
#include "vextrel/errors.h"
#include "vextrel/up_down.h"

namespace powertest {
namespace {

// The I2C path of site 2. The power-down calls name this site by connector code 8.
const vemu::I2cPath kSite2 = {2, 0, 0};  // connector code 8

class FmPowerDown : public PowerSystem {};

// The input device at 0x20 answers the default two zero bytes, which the code reads as supplies
// on. Each write to 0x22 register 02 then sets one more bit: 00, 08, 0c, 0e.
TEST_F(FmPowerDown, ZetaStepsSuppliesDown) {
    add_device(kSite2, 0x20);  // inputs: supplies on
    add_device(kSite2, 0x22);
    start();
    ASSERT_EQ(zeta_power_down(h(), 0, 8), E_VEXTREL_OK);
    EXPECT_EQ(journal->take(),
              (Lines{"22: 02 00 00", "22: 02 00 08", "22: 02 00 0c", "22: 02 00 0e"}));
}

// An input answer of {0x02, 0x00} means the supplies are already off, so nothing is written.
TEST_F(FmPowerDown, ZetaAlreadyOffIsLeftAlone) {
    add_device(kSite2, 0x20, {0x02, 0x00});
    add_device(kSite2, 0x22);
    start();
    ASSERT_EQ(zeta_power_down(h(), 0, 8), E_VEXTREL_OK);
    EXPECT_TRUE(journal->take().empty());
}

TEST_F(FmPowerDown, UnknownSiteRefusedBeforeAnyTraffic) {
    start();
    const size_t before = sys.all_requests();
    // The log is cleared on each pass, so each connector code has to produce both messages itself.
    // No request may leave for any of them.
    for (int32_t con : {16, 2, -4}) {
        capture::calls().clear();
        EXPECT_EQ(zeta_power_down(h(), 0, con), E_VEXTREL_INTERNAL_ERROR) << con;
        EXPECT_EQ(kappa_power_down(h(), 0, con), E_VEXTREL_INTERNAL_ERROR) << con;
        EXPECT_NE(capture::text().find("CRITICAL ERROR: "), std::string::npos);
        EXPECT_NE(capture::text().find("Site does not exist????n"), std::string::npos);
    }
    EXPECT_EQ(sys.all_requests(), before);
}

class KappaPowerDown : public PowerSystem {
  protected:
    // Leaving out 0x25 makes the write to the EXT expander fail. Leaving out 0x28 makes the
    // controller silent. When present, the controller answers a single 0x00.
    void add_kappa(bool with_ext = true, bool with_controller = true) {
        add_device(kSite2, 0x20);
        add_device(kSite2, 0x21);
        add_device(kSite2, 0x24);
        if (with_ext) add_device(kSite2, 0x25);
        if (with_controller) add_device(kSite2, 0x28, {0x00});
    }
};

TEST_F(KappaPowerDown, SwitchesEverythingOffInOrder) {
    add_kappa();
    start();
    // The controller writes 05 01 three times, between groups of 0x21 writes that clear the
    // expander bits step by step.
    ASSERT_EQ(kappa_power_down(h(), 0, 8), E_VEXTREL_OK);
    EXPECT_EQ(journal->take(),
              (Lines{"21: 02 ef e0", "25: 02 00 00", "24: 02 00 00", "28: 05 01", "21: 02 af e0",
                     "21: 02 8f e0", "28: 05 01", "21: 02 8f 60", "21: 02 8f 40", "21: 02 0f 40",
                     "21: 02 0f 00", "28: 05 01"}));
}

TEST_F(KappaPowerDown, SilentControllerMeansNothingToSwitch) {
    add_kappa(true, false);
    start();
    ASSERT_EQ(kappa_power_down(h(), 0, 8), E_VEXTREL_OK);
    EXPECT_TRUE(journal->take().empty());
}

TEST_F(KappaPowerDown, FailedExtWriteStopsAfterP2V4) {
    add_kappa(false, true);
    start();
    // Only the first 0x21 write gets through. The log names the very status the call returned.
    const int32_t status = kappa_power_down(h(), 0, 8);
    EXPECT_NE(status, E_VEXTREL_OK);
    EXPECT_EQ(journal->take(), (Lines{"21: 02 ef e0"}));
    EXPECT_NE(capture::text().find("Failed to disable all PVIO voltages on GPIO expander EXT: " +
                                   std::string(vextrel_error_name(status)) + "\n"),
              std::string::npos);
}

}  // namespace
}  // namespace powertest
