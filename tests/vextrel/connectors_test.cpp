/*
 * Checks the connector name tables and the lookups built on them. Each list's rows end at a row
 * whose name is null; row_count walks to it and row indexes directly, so the border cases pin
 * codes, names and flags at fixed positions. Code-to-name lookups return the first matching row
 * and report a miss through the message handler, which capture::Scope records so the exact ERROR
 * text can be compared. The other suites cover parsing names into codes, flag-masked lookups, the
 * top and connector predicates, site-relative codes, lowercase module names and the kind-byte
 * table.
 */
#include "vextrel/connectors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "capture_handler.h"

namespace {

int row_count(vextrel_con_list list) {
    int n = 0;
    // The end row is not counted, so R1's 475 rows sit at indexes 0 to 474.
    for (const vextrel_con_name* r = vextrel_con_name_rows(list); r->name; ++r) ++n;
    return n;
}

const vextrel_con_name& row(vextrel_con_list list, int index) {
    // There is no bounds check, so callers keep the index below row_count for that list.
    return vextrel_con_name_rows(list)[index];
}

TEST(ConnectorLists, SizesAndEndRows) {
    EXPECT_EQ(row_count(VEXTREL_CON_LIST_R1), 475);
    EXPECT_EQ(row_count(VEXTREL_CON_LIST_R3), 428);
    EXPECT_EQ(row_count(VEXTREL_CON_LIST_R3_FPGA), 223);
    EXPECT_EQ(row_count(VEXTREL_CON_LIST_MODULE), 57);
    // A list value the library does not know yields nullptr instead of a table.
    EXPECT_EQ(vextrel_con_name_rows(static_cast<vextrel_con_list>(9)), nullptr);
}

// One expected row: which list and index, and the code, name and flags found there.
struct RowCase {
    vextrel_con_list list;
    int index;
    int32_t code;
    const char* name;
    uint32_t flags;
};

// Rows at the borders of the groups, where an order or offset mistake shows first.
TEST(ConnectorLists, GroupBordersHoldTheRulesNames) {
    // Codes do not follow row order: R1 index 7 holds BB2 with 0x13, while index 8 holds TA3 with
    // 0x08. Dotted codes put a kind half above a site code in the low byte, as TA3.TA0 =
    // 0x41040008 carries TA3's 0x08. X1 rows add 0x100, as TA1*X1 = 0x100 and TA1V1*X1 = 0x123
    // show.
    const RowCase cases[] = {
        {VEXTREL_CON_LIST_R1, 0, 0x00, "TA1", 6},
        {VEXTREL_CON_LIST_R1, 7, 0x13, "BB2", 6},
        {VEXTREL_CON_LIST_R1, 8, 0x08, "TA3", 6},
        {VEXTREL_CON_LIST_R1, 16, 0x04, "TC1", 6},
        {VEXTREL_CON_LIST_R1, 31, 0x1F, "BD4", 6},
        {VEXTREL_CON_LIST_R1, 32, 32, "MB", 1},
        {VEXTREL_CON_LIST_R1, 34, 34, "PCIE", 1},
        {VEXTREL_CON_LIST_R1, 35, 35, "TA1V1", 6},
        {VEXTREL_CON_LIST_R1, 37, 39, "TA3V1", 6},
        {VEXTREL_CON_LIST_R1, 42, 42, "TC4V1", 6},
        {VEXTREL_CON_LIST_R1, 43, 0x00, "FA1.TA1", 6},
        {VEXTREL_CON_LIST_R1, 57, 0x1A, "FA2.BB1", 6},
        {VEXTREL_CON_LIST_R1, 75, 35, "FA1.TA1V1", 6},
        {VEXTREL_CON_LIST_R1, 83, 0x100, "TA1*X1", 4},
        {VEXTREL_CON_LIST_R1, 115, 0x123, "TA1V1*X1", 4},
        {VEXTREL_CON_LIST_R1, 163, 0x200223, "TA1V1*X2", 4},
        {VEXTREL_CON_LIST_R1, 219, 0x41040000, "TA1.TA0", 4},
        {VEXTREL_CON_LIST_R1, 225, 0x41040008, "TA3.TA0", 4},
        {VEXTREL_CON_LIST_R1, 243, 0x41040000, "FA1.TA0", 4},
        {VEXTREL_CON_LIST_R1, 267, 0x41150000, "TA1.TA1V1", 4},
        {VEXTREL_CON_LIST_R1, 275, 0x41250000, "TA1.TA1V2", 4},
        {VEXTREL_CON_LIST_R1, 306, 0x4825000C, "TC3.TH1V2", 4},
        {VEXTREL_CON_LIST_R1, 338, 0x4825000C, "FB2.TH1V2", 4},
        {VEXTREL_CON_LIST_R1, 339, 0x41040100, "TA1.TA0*X1", 4},
        {VEXTREL_CON_LIST_R1, 363, 0x200200, "TA1*X2", 4},
        {VEXTREL_CON_LIST_R1, 395, 0x41240200, "TA1.TA0*X2", 4},
        {VEXTREL_CON_LIST_R1, 474, 0x0224030C, "TC3.BB0*X3", 4},
        {VEXTREL_CON_LIST_R3, 40, 0x100, "FA1.TA1*X1", 4},
        {VEXTREL_CON_LIST_R3, 80, 0x41040100, "FA1.TA0*X1", 6},
        {VEXTREL_CON_LIST_R3, 144, 0x200223, "FA1.TA1V1*X2", 4},
        {VEXTREL_CON_LIST_R3, 152, 0x41040200, "FA1.TA0*X2", 6},
        {VEXTREL_CON_LIST_R3, 248, 0x41040000, "FA1.TA0", 6},
        {VEXTREL_CON_LIST_R3, 249, 0x00, "FA1.TA1", 6},
        {VEXTREL_CON_LIST_R3, 258, 0x08, "FA2.TA1", 6},
        {VEXTREL_CON_LIST_R3, 316, 0x200200, "FA1.TA1*X2", 6},
        {VEXTREL_CON_LIST_R3, 427, 0x0224030C, "FB2.BB0*X3", 6},
        {VEXTREL_CON_LIST_R3_FPGA, 3, 0x00, "FA1", 2},
        {VEXTREL_CON_LIST_R3_FPGA, 6, 0x0C, "FB2", 2},
        {VEXTREL_CON_LIST_R3_FPGA, 7, 0x01, "FA1.TA2", 6},
        {VEXTREL_CON_LIST_MODULE, 27, 0x100, "ta1*x1", 0},
        {VEXTREL_CON_LIST_MODULE, 56, 0x324, "ta2v1*x3", 0},
    };
    for (const auto& c : cases) {
        const vextrel_con_name& r = row(c.list, c.index);
        EXPECT_EQ(r.code, c.code) << c.list << ":" << c.index;
        EXPECT_STREQ(r.name, c.name) << c.list << ":" << c.index;
        EXPECT_EQ(r.flags, c.flags) << c.list << ":" << c.index;
    }
}

TEST(ConnectorNames, CodeToNameTakesTheFirstRowAndReportsMisses) {
    capture::Scope scope;
    EXPECT_STREQ(ConNameList(0), "TA1");
    EXPECT_STREQ(ConNameList(0x0C), "TC3");
    // R1 repeats dotted codes, such as 0x41040000 at indexes 219 and 243, and the name comes from
    // the earliest matching row.
    EXPECT_STREQ(ConNameList(0x41040008), "TA3.TA0");
    EXPECT_STREQ(ConNameListR3(0x1A), "FA2.BB1");
    EXPECT_STREQ(ConNameListR3FPGA(0), "FA1");
    EXPECT_STREQ(ConNameListR3FPGA(1), "FA1.TA2");
    EXPECT_TRUE(capture::calls().empty());
    // A miss returns nullptr and logs one ERROR line per call, naming the function and giving the
    // code as eight lowercase hex digits, so 0x2B prints as 0x0000002b.
    EXPECT_EQ(ConNameList(0x2B), nullptr);
    EXPECT_EQ(ConNameListR3(32), nullptr);
    EXPECT_EQ(ConNameListR3FPGA(0x100), nullptr);
    EXPECT_EQ(capture::text(),
              "ERROR   : ConNameList: No entry found: 0x0000002b\n"
              "ERROR   : ConNameListR3: No entry found: 0x00000020\n"
              "ERROR   : ConNameListR3FPGA: No entry found: 0x00000100\n");
}

// A name and the code expected for it; -1 marks a name the parser refuses.
struct NameCodeCase {
    const char* name;
    int32_t code;
};

TEST(ConnectorNames, NameToCode) {
    // Dotted names need not be rows. FA1.TB0 parses to 0x42040000, the high half 0x4204 over FA1's
    // site code 0. FB2.BAB0 gives 0x1C04000C, the kind code 0x1C04 (kind byte 27) over FB2's 0x0C.
    const NameCodeCase cases[] = {
        {"TA1", 0},
        {"BB2", 0x13},
        {"PCIE", 34},
        {"TA1V1*X2", 0x223},  // the first of two rows with that name
        {"FA1.TB0", 0x42040000},
        {"TC1.TD1V2", 0x44250004},
        {"TA3.TAB0", 0x5C040008},
        {"FB2.BAB0", 0x1C04000C},
        {"TC3.BH8", 0x080C000C},
        {"FA1.TA1V1", 0x41150000},
        {"FA1.TA1", 0x41050000},  // stacked "ta1" is listed with code 0: no round trip
        {"FA1.TI0", -1},
        {"FA1.TA9", -1},
        {"FA1.XA0", -1},
        {"ZZZ.TA0", -1},
        {"FA1.T", -1},
        {"FA1.TA", -1},
        {"nothing", -1},
    };
    // Every name from FA1.TI0 on is refused with -1, including cut-off forms like FA1.T.
    for (const auto& c : cases) EXPECT_EQ(con_code_from_name(c.name), c.code) << c.name;
    EXPECT_EQ(con_code_from_name(nullptr), -1);
}

// Every name of the R1/R2 list leads back to a row of that name, except R3 names (whose codes
// the R1 names claim first, or which name a connector rather than a stacked kind) and X-marked
// dotted names (suffixes are not parsed there).
TEST(ConnectorNames, RoundTripOfTheR1List) {
    // Collects each R1 name whose parsed code is negative, or whose code, looked up again under
    // mask 0xFF, names a different row; a null lookup compares as the empty string.
    std::set<std::string> not_round_tripping;
    for (const vextrel_con_name* r = vextrel_con_name_rows(VEXTREL_CON_LIST_R1); r->name; ++r) {
        int32_t code = con_code_from_name(r->name);
        if (code < 0 || std::string(con_name_masked(code, 0xFF) ? con_name_masked(code, 0xFF)
                                                                : "") != r->name) {
            not_round_tripping.insert(r->name);
        }
    }
    for (const auto& name : not_round_tripping) {
        bool r3_name = name[0] == 'F';
        bool marked_dotted =
            name.find('*') != std::string::npos && name.find('.') != std::string::npos;
        EXPECT_TRUE(r3_name || marked_dotted) << name;
    }
    EXPECT_TRUE(not_round_tripping.count("FA2.BB1"));  // a connector, not a stacked kind
    EXPECT_TRUE(not_round_tripping.count("TA1.TA0*X1"));
    // TC1.TD1V2 and TA1V1*X2 must lead back to their own rows.
    EXPECT_FALSE(not_round_tripping.count("TC1.TD1V2"));
    EXPECT_FALSE(not_round_tripping.count("TA1V1*X2"));
}

TEST(ConnectorNames, MaskedLookups) {
    // A row is found only when the mask admits its flags. MB's row has flags 1 and is found under
    // MB_PROM but not under CONNECTOR; TA1.TA0 (flags 4) is found under CONNECTOR but not SITE.
    EXPECT_STREQ(con_name_masked(32, VEXTREL_CON_FLAG_MB_PROM), "MB");
    EXPECT_EQ(con_name_masked(32, VEXTREL_CON_FLAG_CONNECTOR), nullptr);
    EXPECT_STREQ(con_name_masked(0x41040000, VEXTREL_CON_FLAG_CONNECTOR), "TA1.TA0");
    EXPECT_EQ(con_name_masked(0x41040000, VEXTREL_CON_FLAG_SITE), nullptr);
    EXPECT_EQ(con_code_masked("UI", VEXTREL_CON_FLAG_MB_PROM), 33);
    EXPECT_EQ(con_code_masked("UI", VEXTREL_CON_FLAG_SITE), -1);
    // TA1V1*X3 gives 0x323: TA1V1's 0x23 with 0x300 for the X3 mark.
    EXPECT_EQ(con_code_masked("TA1V1*X3", VEXTREL_CON_FLAG_CONNECTOR), 0x323);
    EXPECT_EQ(con_code_masked(nullptr, 0xFF), -1);
}

TEST(ConnectorNames, TopConnectorAndSiteRelative) {
    // Both predicates answer 1 or 0 for a listed code and -1 for a code with no row, such as 0x2B.
    EXPECT_EQ(con_is_top(0x13), 0);
    EXPECT_EQ(con_is_top(0x0C), 1);
    EXPECT_EQ(con_is_top(0x2B), -1);
    EXPECT_EQ(con_is_connector(32), 0);
    EXPECT_EQ(con_is_connector(0x41040000), 1);
    EXPECT_EQ(con_is_connector(0x2B), -1);
    // Strings are parsed as hex. Plain codes map to others, such as 0x1F to BB2's 0x13 and 0x0C to
    // 0. Several dotted codes keep their kind half and clear the site byte, so 0x4125000C gives
    // 0x41250000. The -1 rows, including the marked 0x41040100, have no relative code.
    const NameCodeCase relative[] = {
        {"0x1F", 0x13},
        {"0x0C", 0},
        {"0x14", 0x10},
        {"0x20", -1},
        {"0x22", -1},
        {"0x27", 35},
        {"0x2A", 36},
        {"0x42040008", 0x42040000},
        {"0x4125000C", 0x41250000},
        {"0x41050004", 0x41050000},
        {"0x41040100", -1},
        {"0x41040001", -1},
        {"0x01050000", -1},
        {"0x4925000C", -1},
    };
    for (const auto& c : relative) {
        int32_t code = static_cast<int32_t>(std::stoul(c.name, nullptr, 16));
        EXPECT_EQ(con_site_relative(code), c.code) << c.name;
    }
}

TEST(ConnectorNames, ModuleConnectors) {
    // Module names are lowercase and case-sensitive, so TA1 misses. Codes 0 and 0x41050000 both
    // name ta1 because two rows share it.
    EXPECT_EQ(module_con_code("ta1"), 0x41050000);  // the first of the two "ta1" rows
    EXPECT_STREQ(module_con_name(0), "ta1");
    EXPECT_STREQ(module_con_name(0x41050000), "ta1");
    EXPECT_EQ(module_con_code("th1v2"), 0x48250000);
    // An X mark n adds n << 8 here, so bb2*x2 is 0x200 | 0x13.
    EXPECT_EQ(module_con_code("bb2*x2"), 0x213);
    EXPECT_STREQ(module_con_name(0x323), "ta1v1*x3");
    EXPECT_EQ(module_con_code("TA1"), -1);
    EXPECT_EQ(module_con_name(0x14), nullptr);
}

TEST(ConnectorKinds, TableBothWays) {
    int32_t count = 0;
    vextrel_con_kind_rows(&count);
    EXPECT_EQ(count, 20);
    EXPECT_EQ(kind_byte_from_name("tab0"), 15);
    EXPECT_EQ(kind_byte_from_name("x3"), 0x21);
    EXPECT_EQ(kind_byte_from_name("tz0"), -1);
    EXPECT_STREQ(kind_name_from_byte(29), "ba1");
    // Byte 0x20 stands for both the connector ta1v2 and the mark x2. kind_name_from_byte gives the
    // connector, and x_mark_name gives the mark.
    EXPECT_STREQ(kind_name_from_byte(0x20), "ta1v2");  // the connector, not the X mark
    EXPECT_EQ(kind_name_from_byte(20), nullptr);
    EXPECT_EQ(kind_code_from_byte(17), 0x4105);
    EXPECT_EQ(kind_code_from_byte(39), 0x4825);
    EXPECT_EQ(kind_code_from_byte(0), -1);
    EXPECT_EQ(kind_byte_from_code(0x1C04), 27);
    EXPECT_EQ(kind_byte_from_code(0x4225), 33);
    // A code with no row gives 255 here, while the other lookups use -1 or nullptr for a miss.
    EXPECT_EQ(kind_byte_from_code(0x4124), 255);
    EXPECT_EQ(kind_generation(14), 0);
    EXPECT_EQ(kind_generation(19), 1);
    EXPECT_EQ(kind_generation(39), 256 + 2);  // row 17
    EXPECT_EQ(kind_generation(1), 256 + 255);
    EXPECT_STREQ(x_mark_name(0x20), "x2");
    EXPECT_STREQ(x_mark_name(0x21), "x3");
    EXPECT_EQ(x_mark_name(0x22), nullptr);
}

}  // namespace
