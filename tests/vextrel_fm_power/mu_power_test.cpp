// The mu power-up and power-good check against an emulated mu module.
#include <gtest/gtest.h>

#include "fm_fixture.h"
#include "vextrel/pmbus.h"

namespace fmtest {
namespace {

constexpr const char* kMu = "FM-E3";  // family bit 16
// The two expanders whose output-word sequences the tests compare.
constexpr uint8_t kExp0 = 0x20, kExp1 = 0x25;
// Standard PMBus command codes: VOUT_COMMAND, VOUT_OV_FAULT_LIMIT, VOUT_UV_FAULT_LIMIT and
// OPERATION.
constexpr uint8_t kVoutCommand = 0x21, kOvFault = 0x40, kUvFault = 0x44, kOperation = 0x01;

class MuPower : public FmSystem {};

TEST_F(MuPower, PowersUpStepByStepAndPassesPowerGood) {
    add(0, kMu);
    start();
    // Connector 0 is TA1 of site 0 at 1800 mV. Connector 1 is TA2 at 1200 mV, with its third field
    // set to 1.
    describe(0, VEXTREL_FM_CODE_MU, "2", {{0, 1800, 0}, {1, 1200, 1}, {18, 3300, 0}});
    ASSERT_EQ(power_up(0), E_VEXTREL_OK) << capture::text();
    // External 12 V present: the second power path runs from it (0x0400) from step 1 on.
    EXPECT_EQ(emu(0).expanders.at(kExp0)->output_writes(),
              (std::vector<uint16_t>{0x0020, 0x8420, 0x9C20, 0xFC20, 0xFC20}));
    // TA1 runs from the module (0x0010), TA2 from the board on it (0x1000).
    EXPECT_EQ(emu(0).expanders.at(kExp1)->output_writes(),
              (std::vector<uint16_t>{0x0001, 0x0001, 0x0021, 0x0023, 0x0023, 0x10B2}));
    // Speed grade "2" gives core command 0x0D99, which is 3481 × 2^-12 ≈ 0.85 V.
    EXPECT_EQ(converter(0, 0x30, 0, kVoutCommand), 0x0D99);
    // Page 1 of 0x43 carries connector 0's 1.8 V. Its limits are 1.8 × 1.075 = 1.935 V and 1.8 ×
    // 0.925 = 1.665 V.
    EXPECT_EQ(converter(0, 0x43, 1, kOvFault), pmbus_value_to_linear16(1.935));
    EXPECT_EQ(converter(0, 0x43, 1, kUvFault), pmbus_value_to_linear16(1.665));
    // OPERATION 0x80 turns the output on.
    EXPECT_EQ(converter(0, 0x43, 1, kOperation), 0x80);
    EXPECT_EQ(converter(0, 0x43, 0, kVoutCommand), pmbus_value_to_linear16(1.2));
    EXPECT_EQ(converter(0, 0x43, 0, kOperation), 0x00);  // driven by the board on TA2
    EXPECT_EQ(converter(0, 0x43, 0, 0x45), 0x00);        // UV fault response: ignore
    // Register 0x19 of 0x2F holds the shutdown temperature, here the module's default of 85.
    EXPECT_EQ(emu(0).registers.at(0x2F)->bytes()[0x19], 85);
    EXPECT_TRUE(has("External 12V input detected at site TA1 on motherboard 1"));
    EXPECT_EQ(power_good(0), E_VEXTREL_OK) << capture::text();
}

// One module description is reused, and only speed_grade changes between power-ups. Grade "3"
// gives 0x0E66 ≈ 0.9 V, grade "L2" gives 0.85 V, and each has limits of ±0.05 V.
TEST_F(MuPower, CoreVoltageBySpeedGrade) {
    struct Case {
        const char* grade;
        uint16_t command, uv, ov;
    } cases[] = {{"3", 0x0E66, pmbus_value_to_linear16(0.85), pmbus_value_to_linear16(0.95)},
                 {"L2", 0x0D99, pmbus_value_to_linear16(0.80), pmbus_value_to_linear16(0.90)}};
    add(0, kMu);
    start();
    vextrel_fm_module& m = describe(0, VEXTREL_FM_CODE_MU);
    for (const auto& c : cases) {
        m.speed_grade = c.grade;
        ASSERT_EQ(power_up(0), E_VEXTREL_OK) << capture::text();
        EXPECT_EQ(converter(0, 0x30, 0, kVoutCommand), c.command) << c.grade;
        EXPECT_EQ(converter(0, 0x30, 0, kUvFault), c.uv) << c.grade;
        EXPECT_EQ(converter(0, 0x30, 0, kOvFault), c.ov) << c.grade;
    }
}

TEST_F(MuPower, OverrideTemperatureReplacesTheModulesShutdown) {
    add(0, kMu);
    start();
    describe(0, VEXTREL_FM_CODE_MU);
    // The third argument, 70, replaces the default 85 in register 0x19.
    ASSERT_EQ(power_up(0, 1, 70), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(emu(0).registers.at(0x2F)->bytes()[0x19], 70);
    EXPECT_TRUE(has("    overwriting over-temperature shutdown to 70 deg. C\n"));
    EXPECT_EQ(emu(0).registers.at(0x2F)->bytes()[0x21], 0x20);
    EXPECT_EQ(emu(0).registers.at(0x2F)->bytes()[0x20], 0x80);
    EXPECT_EQ(emu(0).registers.at(0x2F)->bytes()[0x22], 0x14);
}

// 911 fails and 912 passes, so the controller revision must be strictly above 911 unless the
// environment override is set.
TEST_F(MuPower, ControllerRevisionMustBeAbove911) {
    struct Case {
        uint32_t rev;
        bool ignore;
        int32_t status;
    } cases[] = {{911, false, E_VEXTREL_INVALID_VERSION},
                 {911, true, E_VEXTREL_OK},
                 {912, false, E_VEXTREL_OK}};
    add(0, kMu);
    start();
    describe(0, VEXTREL_FM_CODE_MU);
    for (const auto& c : cases) {
        h()->mb[0].ctrl_rev = c.rev;
        // Held in a unique_ptr so the variable is set only for that iteration and is removed when
        // the loop body ends.
        std::unique_ptr<ScopedEnv> env;
        if (c.ignore) env = std::make_unique<ScopedEnv>("LIBVEXTREL_IGNORE_REVISIONS");
        capture::calls().clear();
        EXPECT_EQ(power_up(0), c.status) << c.rev << capture::text();
        // The firmware-update line appears exactly when the status is a failure.
        EXPECT_EQ(has("Failed to power-on FPGA module. Firmware update is required\n"),
                  c.status != E_VEXTREL_OK);
    }
}

TEST_F(MuPower, ConnectorCodesChooseTheirSupply) {
    add(1, kMu);
    start();
    // Code 5 is TA2 of site 1: supply 1, converter 0x43 page 0; code 18 has no PVIO supply.
    vextrel_fm_module& m = describe(1, VEXTREL_FM_CODE_MU, "2", {{5, 1500, 0}, {18, 1800, 0}});
    ASSERT_EQ(power_up(1), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(converter(1, 0x43, 0, kVoutCommand), pmbus_value_to_linear16(1.5));
    EXPECT_EQ(converter(1, 0x43, 1, kVoutCommand), 0);
    EXPECT_EQ(converter(1, 0x44, 0, kVoutCommand), 0);
    // The module description is changed in place between power-ups. Code 16 is refused and printed
    // in hex as 0x00000010.
    m.connectors[1].con = 16;
    EXPECT_EQ(power_up(1), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(has("Invalid prompath con value: 0x00000010\n"));
    // Code 6 is a valid connector, but 2500 mV is refused.
    m.connectors[1] = {6, 2500, 0};
    EXPECT_EQ(power_up(1), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(has("Voltage value not supported: 2500 at connector <")) << capture::text();
}

TEST_F(MuPower, SkipSwitchStopsAfterEnablingI2c) {
    add(0, kMu);
    start();
    describe(0, VEXTREL_FM_CODE_MU, "2", {{0, 1800, 0}});
    ScopedEnv skip("LIBVEXTREL_MU_SKIP_PMBUS_PSU");
    ASSERT_EQ(power_up(0), E_VEXTREL_OK) << capture::text();
    // With the skip variable set, expander 0x25 stops at 0x0021 and no converter receives a write.
    EXPECT_EQ(emu(0).expanders.at(kExp1)->output_writes().back(), 0x0021);
    for (const auto& [address, device] : emu(0).converters) {
        EXPECT_TRUE(device->writes().empty()) << std::hex << int(address);
    }
    EXPECT_TRUE(
        has("# Environment variable LIBVEXTREL_MU_SKIP_PMBUS_PSU is set. PMBUS PSU will "
            "not be configured nor enabled #\n"));
}

// Site 2 lacks external 12 V. Its words lack 0x0400 (0x8020 rather than 0x8420). Its last 0x25
// word 0x00A2 differs from the first module's 0x10B2 by 0x1010, the first module's TA1 and TA2
// bits.
TEST_F(MuPower, SecondModuleStartsFromTheInitialWords) {
    add(0, kMu);
    vemu::FmKnobs no_12v;
    no_12v.ext12_missing = true;
    add(2, kMu, no_12v);
    start();
    describe(0, VEXTREL_FM_CODE_MU, "2", {{0, 1800, 0}, {3, 1800, 1}});
    describe(2, VEXTREL_FM_CODE_MU);
    ASSERT_EQ(power_up(0), E_VEXTREL_OK) << capture::text();
    ASSERT_EQ(power_up(2), E_VEXTREL_OK) << capture::text();
    // Neither the first module's external-12 V bit nor its PVIO run bits carry over.
    EXPECT_EQ(emu(2).expanders.at(kExp0)->output_writes(),
              (std::vector<uint16_t>{0x0020, 0x8020, 0x9820, 0xF820, 0xF820}));
    EXPECT_EQ(emu(2).expanders.at(kExp1)->output_writes().back(), 0x00A2);
    EXPECT_TRUE(has("is not availabe or voltage is less than 10V\n"));
    EXPECT_EQ(power_good(2), E_VEXTREL_OK) << capture::text();
}

TEST_F(MuPower, ModuleFaultsEndThePowerUp) {
    vemu::FmKnobs too_high, full_fan, slow;
    too_high.ext12_too_high = true;
    full_fan.full_fan = true;
    slow.input_delay = std::chrono::milliseconds(2500);
    struct Case {
        vemu::FmKnobs knobs;
        int32_t status;
        const char* says;
    } cases[] = {
        {too_high, E_VEXTREL_VOLTAGE_OUT_OF_RANGE,
         "External 12V input at site TA1 on motherboard 1 exceeds the maximum voltage of 14V\n"},
        {full_fan, E_VEXTREL_INTERNAL_ERROR,
         "Detected fully fledged FPGA fan --> fan control feature not supported"},
        {slow, E_VEXTREL_VOLTAGE_OUT_OF_RANGE, "P5V0 PSU was not properly powered up!\n"},
    };
    // Site i gets case i's fault, so a single start() covers all three cases.
    for (int i = 0; i < 3; ++i) add(i, kMu, cases[i].knobs);
    start();
    for (int i = 0; i < 3; ++i) {
        describe(i, VEXTREL_FM_CODE_MU);
        capture::calls().clear();
        EXPECT_EQ(power_up(i), cases[i].status) << i << capture::text();
        EXPECT_TRUE(has(cases[i].says)) << i << capture::text();
    }
}

TEST_F(MuPower, RailThatNeverBecomesGoodFailsTheCheck) {
    vemu::FmKnobs knobs;
    // Page 0 of converter 0x33 never reports good.
    knobs.never_good = {{0x33, 0}};
    add(0, kMu, knobs);
    start();
    describe(0, VEXTREL_FM_CODE_MU, "2", {{0, 1800, 0}});
    ASSERT_EQ(power_up(0), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(power_good(0), E_VEXTREL_POWER_FAIL);
    EXPECT_TRUE(has("Power fail on PMBUS PSU P0V9_MGT\n"));
    EXPECT_TRUE(has("  Complete PMBUS Status: \n"));
    // Setting LIBVEXTREL_DISABLE_PGOOD_CHECKING makes the same failing rail pass.
    ScopedEnv off("LIBVEXTREL_DISABLE_PGOOD_CHECKING");
    EXPECT_EQ(power_good(0), E_VEXTREL_OK);
}

// The converters at 0x40, 0x41, 0x45 and 0x46 run under the module's own sequencing: they are
// read and shown in the status, but never fail the check, and carry none of the nine rail names.
TEST_F(MuPower, RailsTheModuleSequencesItselfAreShownNotJudged) {
    const uint8_t own[] = {0x40, 0x41, 0x45, 0x46};
    for (int site = 0; site < 4; ++site) {
        vemu::FmKnobs knobs;
        knobs.never_good = {{own[site], 0}};
        add(site, kMu, knobs);
    }
    start();
    for (int site = 0; site < 4; ++site) {
        // Code site × 4 is TA1 of each site; code 4 is site 1's TA1, one below TA2's code 5.
        describe(site, VEXTREL_FM_CODE_MU, "2", {{static_cast<uint32_t>(site * 4), 1800, 0}});
        ASSERT_EQ(power_up(site), E_VEXTREL_OK) << capture::text();
        EXPECT_EQ(power_good(site), E_VEXTREL_OK) << std::hex << int(own[site]) << capture::text();
    }
    EXPECT_FALSE(has("Power fail")) << capture::text();
    // A switched rail that fails brings the complete status, the module's own rails included.
    emu(0).converters.at(0x33)->set_never_good(0, true);
    EXPECT_EQ(power_good(0), E_VEXTREL_POWER_FAIL);
    EXPECT_TRUE(has("Power fail on PMBUS PSU P0V9_MGT\n"));
    // The complete status lists all 13 rails, numbered 0 to 12.
    for (int rail = 0; rail < 13; ++rail) {
        EXPECT_TRUE(has("    Rail module " + std::to_string(rail) + " Page ")) << rail;
    }
    // Only the switched rail is named, though module 0's own rail at 0x40 is not good either.
    const std::string log = capture::text();
    // Counts every occurrence of the failure line, so a second one caused by converter 0x40 would
    // make the count 2.
    size_t fails = 0;
    for (size_t at = log.find("Power fail on PMBUS PSU"); at != std::string::npos;
         at = log.find("Power fail on PMBUS PSU", at + 1))
        ++fails;
    EXPECT_EQ(fails, 1u) << log;
}

TEST_F(MuPower, DispatchersRefuseUnknownFamiliesAndSkipResetWithoutProcessor) {
    add(0, kMu);
    start();
    vextrel_fm_module& m = describe(0, VEXTREL_FM_CODE_MU);
    // The "no PS part" message appears only with the system debug mask set, which is cleared again
    // afterwards.
    vextrel_set_debug_mask(VEXTREL_DEBUG_SYSTEM);
    EXPECT_EQ(anyboard_release_reset(h(), list(), 0, 0), E_VEXTREL_OK);
    EXPECT_TRUE(
        has("This fpga module (type:11) has no PS part. There is no need to release of a "
            "reset.\n"));
    vextrel_set_debug_mask(0);
    // Family code 13 is refused by both dispatchers.
    m.family_code = 13;
    EXPECT_EQ(power_up(0), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_EQ(power_good(0), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(has("invalid FPGA module type: 13???\n"));
    EXPECT_EQ(power_up(3), E_VEXTREL_INTERNAL_ERROR);  // no module in that site
    // In simulation mode power_up succeeds without sending a single request.
    h()->simulation = 1;
    m.family_code = VEXTREL_FM_CODE_MU;
    const size_t before = sys.all_requests();
    EXPECT_EQ(power_up(0), E_VEXTREL_OK);
    EXPECT_EQ(sys.all_requests(), before);
    h()->simulation = 0;
}

}  // namespace
}  // namespace fmtest
