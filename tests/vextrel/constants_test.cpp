/*
 * Checks the constant tables and the lookups over them: motherboard variant names both ways, the
 * FPGA module family table, voltage names and board sizes, speed-grade numbers, default
 * temperature grades and site names by hardware revision. The temperature-grade test installs
 * capture::Scope, since unsupported families report through the message handler while supported
 * ones must log nothing.
 */
#include "vextrel/constants.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "capture_handler.h"

namespace {

TEST(MotherboardVariants, NamesBothWays) {
    EXPECT_STREQ(mb_variant_name(1), "SLT2-R1");
    EXPECT_STREQ(mb_variant_name(2), "SLT4-R1/R2");
    EXPECT_STREQ(mb_variant_name(32), "SLT1-R3");
    EXPECT_EQ(mb_variant_name(3), nullptr);
    // SLT1x still gives 4 despite its extra text, yet a trailing space makes SLT4-R3 fall to 2, as
    // do the empty and null names.
    const std::pair<const char*, int32_t> cases[] = {
        {"SLT4-R3", 8},  {"SLT2-R3", 16}, {"SLT1-R3", 32}, {"SLT1-R1/R2", 4},
        {"SLT1x", 4},    {"SLT2-R1", 1},  {"SLT2-R2", 2},  {"SLT4-R1/R2", 2},
        {"SLT4-R3 ", 2}, {"", 2},         {nullptr, 2},
    };
    for (const auto& [name, variant] : cases) {
        EXPECT_EQ(mb_variant_from_name(name), variant) << (name ? name : "(null)");
    }
}

TEST(FpgaModuleFamilies, TableHasTheRowCountsPerFamily) {
    ASSERT_EQ(fm_family_count(), 56);
    std::map<int32_t, int> per_family;
    const vextrel_fm_family* rows = vextrel_fm_family_rows();
    for (int i = 0; i < fm_family_count(); ++i) {
        ++per_family[rows[i].family];
        // Each product must lead back to its own row's family, so a product listed under two
        // families fails here.
        EXPECT_EQ(fm_family_from_name(rows[i].product), rows[i].family) << rows[i].product;
    }
    // Thirteen power-of-two families whose counts add up to the 56 rows:
    // 4+5+6+6+10+5+6+6+1+1+1+3+2.
    EXPECT_EQ(per_family, (std::map<int32_t, int>{{1, 4},
                                                  {2, 5},
                                                  {4, 6},
                                                  {8, 6},
                                                  {16, 10},
                                                  {32, 5},
                                                  {64, 6},
                                                  {128, 6},
                                                  {256, 1},
                                                  {512, 1},
                                                  {1024, 1},
                                                  {2048, 3},
                                                  {4096, 2}}));
    EXPECT_EQ(fm_family_from_name("no such module"), -1);
    EXPECT_EQ(fm_family_from_name(nullptr), -1);
}

TEST(VoltagesAndSizes, Tables) {
    ASSERT_EQ(voltage_name_count(), 10);
    EXPECT_STREQ(vextrel_voltage_name_rows()[4].name, "P1V25");
    EXPECT_EQ(vextrel_voltage_name_rows()[9].millivolt, 3300);
    int rows = 0;
    while (board_size_table[rows].name) ++rows;
    // The table ends in a row with a null name and a count of -1, after 13 rows.
    EXPECT_EQ(rows, 13);
    EXPECT_EQ(board_size_table[rows].count, -1);
    EXPECT_STREQ(board_size_table[6].name, "B2C3");
    EXPECT_STREQ(board_size_table[6].connectors[3], "c3");
    EXPECT_STREQ(board_size_table[11].connectors[5], "a2v1");
    // Each row holds count connector names, none of them null.
    for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < board_size_table[i].count; ++c) {
            EXPECT_NE(board_size_table[i].connectors[c], nullptr) << board_size_table[i].name;
        }
    }
}

TEST(Grades, SpeedGradeNumbers) {
    // The number depends on the family as well as the grade, and -1 marks a pair with no number,
    // here family 512 with grade 4.
    EXPECT_EQ(speed_grade_number(128, 1), 3);
    EXPECT_EQ(speed_grade_number(32, 3), 1);
    EXPECT_EQ(speed_grade_number(1024, 2), 2);
    EXPECT_EQ(speed_grade_number(512, 4), -1);
    EXPECT_EQ(speed_grade_number(2, 2), 512);
    EXPECT_EQ(speed_grade_number(4096, 1), 256);
}

TEST(Grades, DefaultTemperatureGrades) {
    capture::Scope scope;
    EXPECT_EQ(DefaultFMTempGrade("FM-A1", 1, 3), 'C');
    EXPECT_EQ(DefaultFMTempGrade("FM-L1", 2048, 1), 'E');
    EXPECT_EQ(DefaultFMTempGrade("FM-D3", 8, 1), 'I');
    EXPECT_EQ(DefaultFMTempGrade("FM-D3", 8, 2), 'E');
    EXPECT_EQ(DefaultFMTempGrade("FM-E10-ES", 16, 2), 'I');
    EXPECT_EQ(DefaultFMTempGrade("FM-E1C", 16, 1), 'C');
    EXPECT_EQ(DefaultFMTempGrade("FM-E1C", 16, 2), 'E');
    EXPECT_EQ(DefaultFMTempGrade("FM-I1", 256, 1), 'I');
    EXPECT_TRUE(capture::calls().empty());
    // Families 64 and 1024 get no default: the call returns 0 and logs an error instead of giving
    // a grade letter.
    EXPECT_EQ(DefaultFMTempGrade("FM-G1", 64, 1), 0);
    EXPECT_NE(capture::text().find("CRITICAL ERROR: "), std::string::npos);
    // Cleared so the next check sees only the next call's text. substr throws if that text is
    // shorter than 23 characters, the length of the expected tail.
    capture::calls().clear();
    EXPECT_EQ(DefaultFMTempGrade("FM-K1", 1024, 1), 0);
    EXPECT_EQ(capture::text().substr(capture::text().size() - 23), "unsupported FM Type???\n");
}

TEST(SiteNames, ByHardwareRevision) {
    // The name depends on revision and index together; revision 14 with index 5 or 16 has none.
    EXPECT_STREQ(vextrel_site_name_for_rev(0x8001, 4), "FB1");
    EXPECT_STREQ(vextrel_site_name_for_rev(0x800F, 12), "FB2");
    EXPECT_STREQ(vextrel_site_name_for_rev(14, 8), "TA3");
    EXPECT_EQ(vextrel_site_name_for_rev(14, 5), nullptr);
    EXPECT_EQ(vextrel_site_name_for_rev(14, 16), nullptr);
}

}  // namespace
