// What the bring-up reads from a module's PROM and compares with the configuration file: the
// grades and the I/O voltage range of the oldest layout, where two products take more on their
// second top connector.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "up_stack_fixture.h"
#include "vextrel/up.h"

namespace {

using testsupport::contains;

// An INTEL device of speed grade `grade` (1 fastest) and transceiver grade `mgt`.
void intel(idprom& r, uint8_t grade, uint8_t mgt) {
    r.board_data.fm_v3.fpga_vendor = IDPROM_FPGA_VENDOR_INTEL;
    r.board_data.fm_v3.vendor_data.intel = {grade, 'A', mgt};
}

// A XILINX device of speed grade text `grade`.
void xilinx(idprom& r, const char* grade) {
    std::strcpy(r.board_data.fm_v3.vendor_data.xilinx, grade);
}

struct GradeCase {
    const char* name;
    void (*prom)(idprom&);
    const char* module_keys;
    int32_t status;
    const char* message;
    const char* speed_grade = "2";  // as written in the file
    const char* match = "FIT";
};

const GradeCase kGrades[] = {
    {"TempGradeMatches", [](idprom&) {}, "temp_grade = \"E\";", E_VEXTREL_OK, ""},
    {"TempGradeDiffers", [](idprom&) {}, "temp_grade = \"I\";",
     E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
     "The temperature grade <E> of FPGA module FM-A1 (Serial-no: FM-0001) does not match "
     "<system_configuration.motherboard_1.fpga_module_ta1.temp_grade> (I)\n"},
    {"MgtGradeMatches", [](idprom& r) { intel(r, 1, 2); }, "mgt_speed_grade = 2;", E_VEXTREL_OK,
     ""},
    {"MgtGradeDiffers", [](idprom& r) { intel(r, 1, 2); }, "mgt_speed_grade = 1;",
     E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
     "The MGT speed grade <2> of FPGA module FM-A1 (Serial-no: FM-0001) does not match"},
    // The file asks for grade 2: an INTEL grade 1 device is faster, grade 3 slower.
    {"IntelGradeFaster", [](idprom& r) { intel(r, 1, 1); }, "", E_VEXTREL_OK, ""},
    {"IntelGradeSlower", [](idprom& r) { intel(r, 3, 1); }, "",
     E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
     "The speed grade <3> of FPGA module FM-A1 (Serial-no: FM-0001) is not high enough"},
    // A grade given as text is ranked like the module's own: with "FIT" the real grade may be
    // higher, with "EXACT" it must be the same grade, however it is written.
    {"TextGradeBelowTheReal", [](idprom&) {}, "", E_VEXTREL_OK, "", "\"L1\""},
    {"TextGradeAboveTheReal", [](idprom&) {}, "", E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
     "The speed grade <2> of FPGA module FM-A1 (Serial-no: FM-0001) is not high enough", "\"3\""},
    {"IntelTextGrade", [](idprom& r) { intel(r, 1, 1); }, "", E_VEXTREL_OK, "", "\"2\""},
    {"ExactSameGradeOtherText", [](idprom& r) { xilinx(r, "L2"); }, "", E_VEXTREL_OK, "", "\"2\"",
     "EXACT"},
    {"ExactHigherGradeDiffers", [](idprom& r) { xilinx(r, "3"); }, "",
     E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
     "The speed grade <3> of FPGA module FM-A1 (Serial-no: FM-0001) does not match "
     "<system_configuration.motherboard_1.fpga_module_ta1.speed_grade> (2)\n",
     "2", "EXACT"},
};

class UpModuleGrade : public upstack::UpStack, public ::testing::WithParamInterface<GradeCase> {};

TEST_P(UpModuleGrade, IsComparedWithTheConfiguration) {
    const GradeCase& c = GetParam();
    serve_boards({});
    change_module_prom(c.prom);
    speed_grade_ = c.speed_grade;
    speedgrade_match_ = c.match;
    ASSERT_EQ(open_with("", "P1V8", "AUTO", c.module_keys), E_VEXTREL_OK) << log();
    EXPECT_EQ(xr_vextrel_up(h_, 1, 0, 0, 0, 0, 0, 0), c.status) << log();
    EXPECT_TRUE(contains(log(), c.message)) << log();
}

INSTANTIATE_TEST_SUITE_P(Checks, UpModuleGrade, ::testing::ValuesIn(kGrades),
                         [](const auto& info) { return std::string(info.param.name); });

struct PatchCase {
    const char* product;
    const char* ta2;  // the voltage decided for connector TA2
};

class UpFirstLayout : public upstack::UpStack, public ::testing::WithParamInterface<PatchCase> {};

// A first-layout module taking up to 3 V on every connector: TA2 of the two patched products
// takes up to 3465 mV, so it gets 3.3 V where the others get 2.5 V.
TEST_P(UpFirstLayout, SecondTopConnectorRange) {
    const PatchCase& c = GetParam();
    serve_boards({}, c.product);
    change_module_prom([&](idprom& r) {
        idprom_fm_v1 v1{};
        std::strcpy(v1.exact_type, "XC-OLD");
        v1.speed_grade = 2;
        v1.millivolt_min = 1200;
        v1.millivolt_max = 3000;
        v1.over_temperature_shutdown = 85;
        r.board_type = IDPROM_BOARD_FM_V1;
        r.board_data.fm_v1 = v1;
    });
    ASSERT_EQ(open_with("", "AUTO", "AUTO", "", c.product), E_VEXTREL_OK) << log();
    ASSERT_EQ(xr_vextrel_up(h_, 1, 0, 0, 0, 0, 0, 0), E_VEXTREL_OK) << log();
    EXPECT_TRUE(contains(line_with("VIO voltage for connector <MB1 TA1 "), "2500mV")) << log();
    EXPECT_TRUE(contains(line_with("VIO voltage for connector <MB1 TA2 "), c.ta2)) << log();
}

INSTANTIATE_TEST_SUITE_P(Products, UpFirstLayout,
                         ::testing::Values(PatchCase{"FM-A3", "3300mV"},
                                           PatchCase{"FM-A4", "3300mV"},
                                           PatchCase{"FM-A1", "2500mV"}),
                         [](const auto& info) {
                             std::string n = info.param.product;
                             n.erase(2, 1);
                             return n;
                         });

}  // namespace
