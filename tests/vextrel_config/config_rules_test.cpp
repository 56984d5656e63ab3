// Rules of the configuration analysis beyond single keys: sites per motherboard, clocks,
// synchronisation events, extension boards and their positions.
#include <gtest/gtest.h>

#include <string>

#include "config_text.h"

namespace {

using cfgtest::analyse;
using cfgtest::fm_a1;
using cfgtest::motherboard;
using cfgtest::system;

// Each case pairs a motherboard type with a site, and the expected status says whether that board
// has the site.
TEST(ConfigRules, SitesPerMotherboardVariant) {
    struct Case {
        const char* type;
        const char* site;
        int32_t status;
    } cases[] = {
        {"SLT2-R1", "tc3", E_VEXTREL_CONFIG_TO_MUCH_ENTRIES},
        {"SLT2-R1", "tc1", E_VEXTREL_OK},
        {"SLT1-R2", "tc1", E_VEXTREL_CONFIG_TO_MUCH_ENTRIES},
        {"SLT4-R2", "tc3", E_VEXTREL_OK},
        {"SLT4-R3", "fb2", E_VEXTREL_OK},
        {"SLT2-R3", "fa2", E_VEXTREL_CONFIG_TO_MUCH_ENTRIES},
        {"SLT2-R3", "fb1", E_VEXTREL_OK},
        // a site of the other generation is not one of the board's sites: no module at all
        {"SLT4-R3", "ta1", E_VEXTREL_CONFIG_MISSING_ENTRY},
    };
    for (const auto& c : cases) {
        const std::string members = std::string("fpga_module_") + c.site + " = " + fm_a1() + ";";
        // R3 boards use f-sites and the others t-sites; first_site is the site every board of that
        // kind accepts.
        const std::string first_site =
            std::string(c.type).find("R3") != std::string::npos ? "fa1" : "ta1";
        // The tested module gets a companion on first_site unless it is already there or the case
        // expects no module. For example, SLT2-R1 with tc3 also gets ta1. SLT4-R3 with ta1 stays
        // alone: ta1 is not one of its sites, so the board has no module and MISSING_ENTRY
        // follows.
        const bool alone = first_site == c.site || c.status == E_VEXTREL_CONFIG_MISSING_ENTRY;
        const std::string extra = alone ? "" : "fpga_module_" + first_site + " = " + fm_a1() + ";";
        const auto r = analyse(system(motherboard(c.type, members + extra)));
        EXPECT_EQ(r.status, c.status) << c.type << " " << c.site << r.log;
        // Only the TO_MUCH_ENTRIES cases name the refused site in the log.
        if (c.status == E_VEXTREL_CONFIG_TO_MUCH_ENTRIES) {
            EXPECT_TRUE(r.has(std::string("  FPGA module ") + c.site + " does not exist on "))
                << r.log;
        }
    }
    // A motherboard without any module fails even when nothing else is wrong.
    const auto empty = analyse(system(motherboard("SLT4-R1", "")));
    EXPECT_EQ(empty.status, E_VEXTREL_CONFIG_MISSING_ENTRY);
    EXPECT_TRUE(
        empty.has("Invalid contents within section <system_configuration.motherboard_1> "
                  "of the configuration file\n  At least one fpga_module per motherboard "
                  "has to be present!\n"))
        << empty.log;
}

// Motherboard sections are read as motherboard_1, motherboard_2 and so on, until one is absent.
TEST(ConfigRules, MotherboardsEndAtTheFirstGap) {
    const std::string good = motherboard("SLT4-R1", "fpga_module_ta1 = " + fm_a1() + ";");
    // With motherboard_2 absent, motherboard_3 is never read, so its bogus type passes. Placed as
    // motherboard_2, the same section is read and refused.
    EXPECT_EQ(analyse(system(good, "motherboard_3 = { type = \"bogus\"; };")).status, E_VEXTREL_OK);
    EXPECT_EQ(analyse(system(good, "motherboard_2 = { type = \"bogus\"; };")).status,
              E_VEXTREL_CONFIG_WRONG_ENTRY);
}

// Adds a clock_configuration section to a board of the given type that also carries an FM-A1
// module at ta1.
std::string with_clocks(const char* type, const std::string& clocks) {
    return system(motherboard(
        type, "fpga_module_ta1 = " + fm_a1() + "; clock_configuration = { " + clocks + " };"));
}

// On SLT1-R1, clk_1 must come out at the fixed 50000 kHz. 125 MHz * 6 / 15 = 50000 kHz passes,
// while multiply 7 gives 125000 * 7 / 15 = 58333 kHz and is refused. Only the three internal
// sources are offered, so EXT_0 is refused.
TEST(ConfigRules, FixedClocksOfSlt1) {
    struct Case {
        const char* clk;
        int32_t status;
        const char* says;
    } cases[] = {
        {"clk_1 = { source = \"125MHz\"; multiply = 6; divide = 15; };", E_VEXTREL_OK, ""},
        {"clk_1 = { source = \"125MHz\"; multiply = 7; divide = 15; };",
         E_VEXTREL_CONFIG_WRONG_ENTRY,
         "The requested clock frequency of 58333 kHz for clock system_configuration.motherboard_1"
         ".clk_1 is not supported.\n  Motherboards of type 'SLT1-R1' and 'SLT1-R2' provide on "
         "clk_1 a fixed frequency of 50000 kHz\n"},
        {"clk_1 = { source = \"125MHz\"; multiply = 4; divide = 10; };",
         E_VEXTREL_CONFIG_WRONG_ENTRY, "  valid values are 5....64\n"},
        {"clk_4 = { source = \"EXT_0\"; multiply = 5; divide = 1; };", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "possible values are: '125MHz', '60MHz', '18MHz'\n"},
        {"clk_0 = { source = \"LOCAL\"; multiply = 5; divide = 1; };", E_VEXTREL_OK, ""},
    };
    for (const auto& c : cases) {
        const auto r = analyse(with_clocks("SLT1-R1", c.clk));
        EXPECT_EQ(r.status, c.status) << c.clk << r.log;
        EXPECT_TRUE(r.has(c.says)) << c.clk << r.log;
        // Every SLT1-R1 analysis notes that the board does not generate clocks, whatever the case.
        EXPECT_TRUE(r.has("do not support dynamic clock generation and routing.\n"));
        // A multiply outside 5...64 is refused without the frequency message, so no frequency is
        // reported for it.
        if (std::string(c.says).find("valid values") != std::string::npos) {
            EXPECT_FALSE(r.has("requested clock frequency")) << r.log;
        }
    }
}

// On SLT4-R1, source times multiply must lie in 600..1200 MHz, and both ends are allowed. 60 * 5 =
// 300 fails, while 60 * 10 = 600 and 60 * 20 = 1200 pass. EXT_0 has no known frequency, so
// multiply 5 passes with only a notice.
TEST(ConfigRules, VcoRangeAndSourcesOfGeneratingBoards) {
    struct Case {
        const char* type;
        const char* clk;
        int32_t status;
        const char* says;
    } cases[] = {
        {"SLT4-R1", "clk_1 = { source = \"60MHz\"; multiply = 5; divide = 1; };",
         E_VEXTREL_CONFIG_WRONG_ENTRY,
         "  (Source frequency * multiply = 300 MHz) is out of range (600..1200 MHz)\n"},
        {"SLT4-R1", "clk_1 = { source = \"60MHz\"; multiply = 10; divide = 1; };", E_VEXTREL_OK,
         ""},
        {"SLT4-R1", "clk_1 = { source = \"60MHz\"; multiply = 20; divide = 1; };", E_VEXTREL_OK,
         ""},
        {"SLT4-R1", "clk_1 = { source = \"EXT_0\"; multiply = 5; divide = 1; };", E_VEXTREL_OK,
         "    source frequency value is unknown\n"},
        {"SLT4-R1", "clk_2 = { source = \"TC3_SRC_CLK_0\"; multiply = 5; divide = 1; };",
         E_VEXTREL_OK, ""},
        {"SLT4-R1", "clk_2 = { source = \"TA1_SRC_CLK_1\"; multiply = 5; divide = 1; };",
         E_VEXTREL_CONFIG_WRONG_ENTRY, ""},
        {"SLT4-R1", "clk_4 = { source = \"DIRECT_FROM_CLOCKGEN\"; multiply = 5; divide = 1; };",
         E_VEXTREL_CONFIG_WRONG_ENTRY, ""},
        {"SLT4-R1", "clk_1 = { source = \"60MHz\"; multiply = 10; divide = 129; };",
         E_VEXTREL_CONFIG_WRONG_ENTRY, "  valid values are 1....128\n"},
    };
    // divide is limited to 1...128, and each clock accepts only certain sources: TC3_SRC_CLK_0 is
    // allowed on clk_2, but TA1_SRC_CLK_1 is not.
    for (const auto& c : cases) {
        const auto r = analyse(with_clocks(c.type, c.clk));
        EXPECT_EQ(r.status, c.status) << c.clk << r.log;
        EXPECT_TRUE(r.has(c.says)) << c.clk << r.log;
    }
    // DIRECT_FROM_CLOCKGEN on clk_4 is refused on SLT4-R1 but accepted on SLT4-R3, whose module
    // sits at fa1 because ta1 is not an R3 site.
    const auto r3 = analyse(system(motherboard(
        "SLT4-R3", "fpga_module_fa1 = " + fm_a1() +
                       "; clock_configuration = { clk_4 = { source = \"DIRECT_FROM_CLOCKGEN\"; "
                       "multiply = 5; divide = 1; }; };")));
    EXPECT_EQ(r3.status, E_VEXTREL_OK) << r3.log;
}

// clk_2 takes its input from EXT_1, so ext_out_1 may not be an output. Driving clk_3 on it fails,
// while disabling it, leaving it out or using ext_out_2 passes.
TEST(ConfigRules, ExternalInputUsedAsOutput) {
    const char* clk = "clk_2 = { source = \"EXT_1\"; multiply = 5; divide = 1; }; ";
    struct Case {
        std::string out;
        int32_t status;
    } cases[] = {
        {"ext_out_1 = \"clk_3\";", E_VEXTREL_CONFIG_WRONG_ENTRY},
        {"ext_out_1 = \"disable\";", E_VEXTREL_OK},
        {"", E_VEXTREL_OK},
        {"ext_out_2 = \"clk_3\";", E_VEXTREL_OK},
    };
    for (const auto& c : cases) {
        const auto r = analyse(with_clocks("SLT4-R1", clk + c.out));
        EXPECT_EQ(r.status, c.status) << c.out << r.log;
    }
    // Repeats the failing case to check that the message names both the input clock and the output
    // entry.
    const auto r = analyse(with_clocks("SLT4-R1", clk + std::string("ext_out_1 = \"clk_3\";")));
    EXPECT_TRUE(
        r.has("<system_configuration.motherboard_1.clock_configuration.clk_2> uses <EXT_1> "
              "as input,\nbut <system_configuration.motherboard_1.clock_configuration."
              "ext_out_1> is defined as output!\n"))
        << r.log;
}

// Builds sync_0 on motherboard_1 with the given source and puts the events text into the
// system-level sync_events list.
std::string with_sync(const char* sync0_source, const std::string& events) {
    return system(motherboard("SLT4-R1", "fpga_module_ta1 = " + fm_a1() +
                                             "; sync_configuration = { sync_0 = { source = \"" +
                                             sync0_source + "\"; event_pause = 10; }; };"),
                  "sync_events = ( " + events + " );");
}

// An event is a pair: "sleep" with a number, or a sync path with a reset name or a number. A sleep
// of 0 passes and -1 fails, and for a path 255 passes and 256 fails. The message names the entry
// by list and element index, such as [1].[1] for the second entry's value.
TEST(ConfigRules, SyncEvents) {
    struct Case {
        const char* source;
        const char* events;
        int32_t status;
        const char* says;
    } cases[] = {
        {"GENERATOR", "(\"sleep\", 0)", E_VEXTREL_OK, ""},
        {"GENERATOR", "(\"sleep\", -1)", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "The sync event value -1 of the sync event <system_configuration.sync_events.[0].[1]> is "
         "invalid.\n"},
        {"GENERATOR", "(\"motherboard_1.sync_0\", \"RESET_1\")", E_VEXTREL_OK, ""},
        {"PREV_MB", "(\"motherboard_1.sync_0\", \"RESET_1\")", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "points to a sync signal which is not driven by a generator.\n"},
        {"GENERATOR", "(\"motherboard_1.sync_0\", 255), (\"motherboard_1.sync_0\", 256)",
         E_VEXTREL_CONFIG_WRONG_ENTRY,
         "The sync event value 256 of the sync event <system_configuration.sync_events.[1].[1]>"},
        {"GENERATOR", "(\"motherboard_1.sync_0\", \"RESET_2\")", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "'RESET_2' is not a valid value"},
        {"GENERATOR", "(\"motherboard_1.sync_1\", 1)", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "The sync event path 'motherboard_1.sync_1' of the sync event "
         "<system_configuration.sync_events.[0].[0]> does not exists.\n"},
        {"GENERATOR", "(\"motherboard_1\", 1)", E_VEXTREL_CONFIG_WRONG_ENTRY, "does not exists"},
        {"GENERATOR", "(\"motherboard_1.sync_0\")", E_VEXTREL_CONFIG_MISSING_ENTRY, ""},
        // the list ends at the first entry without a text
        {"GENERATOR", "(\"sleep\", 1), (5, 5), (\"sleep\", -1)", E_VEXTREL_OK, ""},
    };
    // A path event needs its signal driven by a generator, so the same event fails when sync_0
    // takes PREV_MB. The path must name a defined signal, and an entry with only a path has a
    // missing value.
    for (const auto& c : cases) {
        const auto r = analyse(with_sync(c.source, c.events));
        EXPECT_EQ(r.status, c.status) << c.events << r.log;
        EXPECT_TRUE(r.has(c.says)) << c.events << r.log;
    }
    // An entry without a text ends the list, so a list whose first entry is (5, 5) counts as empty
    // and passes with a notice. The same rule let the earlier case pass despite its later -1.
    const auto empty = analyse(with_sync("GENERATOR", "(5, 5)"));
    EXPECT_EQ(empty.status, E_VEXTREL_OK);
    EXPECT_TRUE(empty.has("contains a empty <system_configuration.sync_events> list.\n"));
}

// An extension board `name` with the given members, listed in x_board_list with any others.
std::string x_system(const std::string& boards, const std::string& list) {
    // boards become members of system_configuration next to the single motherboard. list is the
    // inner text of x_board_list, such as "\"eb\"".
    return system(motherboard("SLT4-R1", "fpga_module_ta1 = " + fm_a1() + ";"),
                  boards + " x_board_list = ( " + list + " );");
}

// Every board gets the same vendor and name, so only the members differ.
std::string board(const std::string& name, const std::string& members) {
    return name + " = { vendor = \"Maker\"; name = \"Board\"; " + members + " };";
}

// a1b2 is a BOARD of size A1B2 with four motherboard positions and v_io for ba1, ba2, bb1 and bb2.
// cable is a CABLE of size A1A1 with two positions and a single v_io. Cutting a1b2 before v_io_bb2
// drops only that key, since it is last.
TEST(ConfigRules, ExtensionBoards) {
    const std::string a1b2 =
        "type = \"BOARD\"; size = \"A1B2\"; positions = ( \"motherboard_1.TA1.TA1\", "
        "\"motherboard_1.TA1.TA2\", \"motherboard_1.TA1.TB1\", \"motherboard_1.TA1.TB2\" ); "
        "v_io_ba1 = \"AUTO\"; v_io_ba2 = \"P1V8\"; v_io_bb1 = \"AUTO\"; v_io_bb2 = \"AUTO\";";
    const std::string cable =
        "type = \"CABLE\"; size = \"A1A1\"; v_io = \"P1V8\"; positions = "
        "( \"motherboard_1.TA1.TA1\", \"motherboard_1.TC1.TA1*X2\" );";
    struct Case {
        std::string boards;
        int32_t status;
        const char* says;
    } cases[] = {
        {board("eb", a1b2), E_VEXTREL_OK, ""},
        {board("eb", a1b2.substr(0, a1b2.find("v_io_bb2"))), E_VEXTREL_CONFIG_MISSING_ENTRY,
         "<system_configuration.eb.v_io_bb2> does not exists"},
        {board("eb", cable), E_VEXTREL_OK, ""},
        {board("eb", cable + " top_connectors = ( \"a1\" );"), E_VEXTREL_CONFIG_TO_MUCH_ENTRIES,
         "  Cables cannot have top connectors!\n"},
        {board("eb",
               "type = \"CABLE\"; size = \"A1A1\"; v_io = \"P1V8\"; positions = ( "
               "\"motherboard_1.TA1.TA1\" );"),
         E_VEXTREL_CONFIG_WRONG_ENTRY,
         "Number of positions in list [1] don't matches number of positions calculated by size "
         "[A1A1 -> 2]. <system_configuration.eb>\n"},
        {board("eb", "type = \"BOARD\"; size = \"A9\"; positions = ( \"motherboard_1.TA1.TA1\" );"),
         E_VEXTREL_CONFIG_WRONG_ENTRY, "  possible values are:  A1A1, A1A2, A1B1, A1B2,"},
        {board("eb", "type = \"VERTICAL\"; size = \"A1A1\"; v_io = \"AUTO\"; positions = ();"),
         E_VEXTREL_CONFIG_MISSING_ENTRY,
         "At least one entry in <system_configuration.eb.positions> is required\n"},
        {board("eb",
               "type = \"VERTICAL\"; size = \"A1A1\"; v_io = \"AUTO\"; positions = ( "
               "\"motherboard_1.FA1.TA1\", \"motherboard_1.TA1.TA1\" );"),
         E_VEXTREL_CONFIG_WRONG_ENTRY, "Has to look like: board_name.T{A,C}{1,3}"},
        {board("eb",
               "type = \"VERTICAL\"; size = \"A1A1\"; v_io = \"AUTO\"; positions = ( "
               "\"motherboard_9.TA1.TA1\", \"motherboard_1.TA1.TA1\" );"),
         E_VEXTREL_CONFIG_MISSING_ENTRY,
         "  <system_configuration.motherboard_9> does not exists\n"},
        {board("eb",
               "type = \"BOARD\"; size = \"A1A2\"; v_io_ba1 = \"AUTO\"; v_io_ba2 = "
               "\"AUTO\"; top_connectors = ( \"a1\", \"b1\" ); positions = ( "
               "\"motherboard_1.TA1.TA1\", \"motherboard_1.TA1.TA2\" );"),
         E_VEXTREL_CONFIG_WRONG_ENTRY, "  A top connector b1 does not exist on such a board"},
        {board("eb",
               "type = \"BOARD\"; size = \"A1A1\"; v_io_ba1 = \"AUTO\"; top_connectors = "
               "( \"a1\", \"a1\" ); positions = ( \"motherboard_1.TA1.TA1\" );"),
         E_VEXTREL_CONFIG_TO_MUCH_ENTRIES, "To many entries for top connectors"},
    };
    // The position count must match the size, so a CABLE of size A1A1 needs 2 and one position
    // fails. Positions must match board.T{A,C}{1,3}.connector, so FA1 is refused, and the named
    // motherboard must exist. A top connector must exist for the size and may not appear twice.
    for (const auto& c : cases) {
        const auto r = analyse(x_system(c.boards, "\"eb\""));
        EXPECT_EQ(r.status, c.status) << c.boards << r.log;
        EXPECT_TRUE(r.has(c.says)) << c.boards << r.log;
    }
}

// A name of 31 characters passes and one of 32 fails. A vendor containing two bytes above 0x7F is
// refused for its characters.
TEST(ConfigRules, ExtensionBoardTexts) {
    const std::string rest =
        "type = \"CABLE\"; size = \"A1A1\"; v_io = \"P1V8\"; positions = ( "
        "\"motherboard_1.TA1.TA1\", \"motherboard_1.TC1.TA1\" );";
    // Exactly at the limit; appending one more n gives 32 characters.
    const std::string n31(31, 'n');
    const auto ok = analyse(
        x_system("eb = { vendor = \"Maker\"; name = \"" + n31 + "\"; " + rest + " };", "\"eb\""));
    EXPECT_EQ(ok.status, E_VEXTREL_OK) << ok.log;
    const auto longer = analyse(
        x_system("eb = { vendor = \"Maker\"; name = \"" + n31 + "n\"; " + rest + " };", "\"eb\""));
    EXPECT_EQ(longer.status, E_VEXTREL_CONFIG_WRONG_ENTRY);
    EXPECT_TRUE(longer.has("exceeds the maximum length of 31 characters!\n"));
    const auto vendor = analyse(
        x_system("eb = { vendor = \"Mak\xc3\xa9r\"; name = \"n\"; " + rest + " };", "\"eb\""));
    EXPECT_EQ(vendor.status, E_VEXTREL_CONFIG_WRONG_ENTRY);
    EXPECT_TRUE(vendor.has("contains invalid characters")) << vendor.log;
}

// A stacked board names the lower board in its position. top at base.TA1.TA1 passes because base
// lists top connector a1, while base.TA1.TB1 needs b1, which base lacks.
TEST(ConfigRules, BoardListNamesAndStackedBoards) {
    const std::string base = board("base",
                                   "type = \"BOARD\"; size = \"A1A1\"; v_io_ba1 = "
                                   "\"AUTO\"; top_connectors = ( \"a1\" ); positions = ( "
                                   "\"motherboard_1.TA1.TA1\" );");
    const std::string top = board("top",
                                  "type = \"BOARD\"; size = \"A1A1\"; v_io_ba1 = "
                                  "\"AUTO\"; positions = ( \"base.TA1.TA1\" );");
    const std::string wrong = board("top",
                                    "type = \"BOARD\"; size = \"A1A1\"; v_io_ba1 = "
                                    "\"AUTO\"; positions = ( \"base.TA1.TB1\" );");
    struct Case {
        std::string boards, list;
        int32_t status;
        const char* says;
    } cases[] = {
        {base + top, "\"base\", \"top\"", E_VEXTREL_OK, ""},
        {base + wrong, "\"base\", \"top\"", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "Top connector b1 does not exists on board <system_configuration.base> to plug "
         "<system_configuration.top> on it!\n"},
        {base, "\"base\", \"ghost\"", E_VEXTREL_CONFIG_MISSING_ENTRY,
         "system_configuration.x_board_list contains an entry 'ghost'\n  but there is no related "
         "section <system_configuration.ghost>!\n"},
        // a dotted name would reach into the motherboard's sections
        {base, "\"motherboard_1.fpga_module_ta1\"", E_VEXTREL_CONFIG_MISSING_ENTRY,
         "contains an entry 'motherboard_1.fpga_module_ta1'"},
        {"", "", E_VEXTREL_OK, "contains a empty <system_configuration.x_board_list> list.\n"},
    };
    // Each name in x_board_list needs a section of that name directly in system_configuration.
    // "ghost" has none, and a dotted name is not followed into the motherboard. An empty list
    // passes with a notice.
    for (const auto& c : cases) {
        const auto r = analyse(x_system(c.boards, c.list));
        EXPECT_EQ(r.status, c.status) << c.list << r.log;
        EXPECT_TRUE(r.has(c.says)) << c.list << r.log;
    }
}

}  // namespace
