// Single keys of the configuration analysis: the enum and range checks, module keys by family,
// the clock manager sections, and a file with several problems ending at the first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config_text.h"

namespace {

using cfgtest::analyse;
using cfgtest::fm_a1;
using cfgtest::motherboard;
using cfgtest::system;
using cfgtest::v_io;

// Wraps one module text at one site of an SLT4-R1 motherboard inside system_configuration. For
// example, site "tc1" yields the member "fpga_module_tc1 = <fm>;".
std::string one_module(const std::string& fm, const char* site = "ta1") {
    return system(motherboard("SLT4-R1", std::string("fpga_module_") + site + " = " + fm + ";"));
}

// config_check_enum and config_check_int_range are run directly on an inline configuration,
// outside the full analysis.
TEST(ConfigChecks, EnumAndRangeStatusesAndTexts) {
    config_t config;
    config_init(&config);
    ASSERT_EQ(config_read_string(&config, "a = \"x\"; n = 7; f = 1.5; big = 0x100000000L;"),
              CONFIG_TRUE);
    // The list of allowed values ends with nullptr, and its entries appear quoted and
    // comma-separated in the error text.
    const char* const values[] = {"P", "Q", nullptr};
    // Opened after parsing, so only the checks' own messages are captured.
    capture::Scope scope;
    EXPECT_EQ(config_check_enum(&config, "a", values), E_VEXTREL_CONFIG_WRONG_ENTRY);
    EXPECT_NE(capture::text().find("'x' is not a valid value for <a>!\nERROR   :   possible "
                                   "values are: 'P', 'Q'\n"),
              std::string::npos)
        << capture::text();
    EXPECT_EQ(config_check_enum(&config, "missing", values), E_VEXTREL_CONFIG_MISSING_ENTRY);
    // A key of the wrong type counts as missing, not wrong: n is an integer, so the string check
    // reports that it has no string value.
    EXPECT_EQ(config_check_enum(&config, "n", values), E_VEXTREL_CONFIG_MISSING_ENTRY);
    // Bounds are inclusive, so 7 passes for the range 7...7.
    EXPECT_EQ(config_check_int_range(&config, "n", 7, 7), E_VEXTREL_OK);
    EXPECT_EQ(config_check_int_range(&config, "n", 8, 9), E_VEXTREL_CONFIG_WRONG_ENTRY);
    // 0x100000000L is 2^32, a 64-bit value. It is reported as a wrong entry, not as a missing one.
    EXPECT_EQ(config_check_int_range(&config, "big", 0, 9), E_VEXTREL_CONFIG_WRONG_ENTRY);
    // A floating value has no long value, so it is reported as missing, not as out of range.
    EXPECT_EQ(config_check_int_range(&config, "f", 0, 9), E_VEXTREL_CONFIG_MISSING_ENTRY);
    // The captured text now holds the messages of all the checks above, in order.
    const std::string log = capture::text();
    EXPECT_NE(log.find("'7' is out of range for <n>! Must be in range of 8...9.\n"),
              std::string::npos);
    EXPECT_NE(log.find("Entry <f> exists in config file but does not have a long value!\n"),
              std::string::npos);
    EXPECT_NE(log.find("Entry <n> exists in config file but does not have a string value!\n"),
              std::string::npos);
    config_destroy(&config);
}

// With the debug flag each checked key is announced and the final status is logged. A module
// without an acm section is only noted and does not fail.
TEST(ConfigAnalysis, ValidFilePassesAndAnnouncesKeys) {
    const auto r = analyse(cfgtest::valid_system(), VEXTREL_DEBUG_CONFIG_ANALYSIS);
    EXPECT_EQ(r.status, E_VEXTREL_OK) << r.log;
    // Debug output is on, yet no line may contain ERROR.
    EXPECT_FALSE(r.has("ERROR")) << r.log;
    EXPECT_TRUE(
        r.has("Checking if entry <system_configuration.motherboard_1.fpga_module_ta1."
              "v_io_bb2> exists and has valid value\n"));
    EXPECT_TRUE(r.has("Leaving analysis routine with status E_VEXTREL_OK\n"));
    EXPECT_TRUE(
        r.has("  No <acm> section for <system_configuration.motherboard_1.fpga_module_ta1>"));
}

TEST(ConfigAnalysis, MissingSectionsAndMatchKeys) {
    // A file with no system_configuration is a missing entry. So is a system section that has both
    // match keys but no motherboard.
    EXPECT_EQ(analyse("x = 1;").status, E_VEXTREL_CONFIG_MISSING_ENTRY);
    EXPECT_EQ(analyse("system_configuration = { sysconfig_match = \"EXACT\"; "
                      "fpga_speedgrade_match = \"FIT\"; };")
                  .status,
              E_VEXTREL_CONFIG_MISSING_ENTRY);
    auto r = analyse(
        "system_configuration = { sysconfig_match = \"SOME\"; "
        "fpga_speedgrade_match = \"FIT\"; motherboard_1 = " +
        motherboard("SLT4-R1", "fpga_module_ta1 = " + fm_a1() + ";") + "; };");
    // sysconfig_match accepts only EXACT or FIT, so SOME fails even though the rest of the file is
    // complete.
    EXPECT_EQ(r.status, E_VEXTREL_CONFIG_WRONG_ENTRY);
    EXPECT_TRUE(r.has("possible values are: 'EXACT', 'FIT'"));
    capture::Scope scope;
    // A null path is reported as missing; the scope only captures its output.
    EXPECT_EQ(xr_vextrel_analyse_config_file(nullptr), E_VEXTREL_CONFIG_MISSING_ENTRY);
}

// speed_grade may be an integer or a text. 2 and "L2" pass, the integer 0 is refused by value, and
// the text "4" is refused with the list of allowed grades.
TEST(ConfigAnalysis, SpeedGrades) {
    struct Case {
        const char* value;
        int32_t status;
        const char* says;
    } cases[] = {
        {"2", E_VEXTREL_OK, ""},
        {"\"L2\"", E_VEXTREL_OK, ""},
        {"0", E_VEXTREL_CONFIG_WRONG_ENTRY, "0 is not a valid value for <"},
        {"\"4\"", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "possible values are: '1', 'L1', 'H1', '2', 'L2', '3'"},
    };
    for (const auto& c : cases) {
        // All eight v_io connectors are given, so only speed_grade can fail.
        std::string fm = "{ type = \"FM-A1\"; speed_grade = " + std::string(c.value) + "; " +
                         v_io({"ta1", "ta2", "tb1", "tb2", "ba1", "ba2", "bb1", "bb2"}) + " }";
        const auto r = analyse(one_module(fm));
        EXPECT_EQ(r.status, c.status) << c.value << r.log;
        EXPECT_TRUE(r.has(c.says)) << c.value << r.log;
    }
}

// The keys a module needs depend on its family. FM-J1 takes the six connectors of intel_io plus a
// vref_source and an oct_resistor for each. FM-C1 takes its boot, USB and reset keys. FM-A1 takes
// all eight v_io keys.
TEST(ConfigAnalysis, ModuleKeysByFamily) {
    // ba1 and ba2 are left out, yet the full FM-J1 case passes, so FM-J1 does not require them.
    const std::string intel_io = v_io({"ta1", "ta2", "tb1", "tb2", "bb1", "bb2"});
    std::string intel_refs;
    for (const char* c : {"ta1", "ta2", "tb1", "tb2", "bb1", "bb2"}) {
        intel_refs +=
            std::string("vref_source_") + c + " = \"FM\"; oct_resistor_" + c + " = \"100R\"; ";
    }
    const std::string j1 =
        "type = \"FM-J1\"; speed_grade = 1; mgt_speed_grade = 2; " + intel_io + intel_refs;
    // FM-C1 forbids a bitstream key, so adding one fails. The HUB case copies c1 before replace,
    // and the first HOST, the usb_mode value, becomes HUB while c1 itself stays intact.
    const std::string c1 =
        "type = \"FM-C1\"; speed_grade = 1; boot_mode = \"JTAG\"; usb_mode = "
        "\"HOST\"; usb_id = \"UNUSED\"; ps_npor = \"SWITCH\"; ps_nsrst = "
        "\"ACTIVE\"; geth_config2 = \"GND\"; geth_config3 = \"LED1\"; " +
        v_io({"ta1", "ta2", "tb1", "tb2", "ba1", "ba2", "bb1", "bb2"});
    // The status depends on the family's check, not only on absence: a missing temp_grade or
    // tile_io on FM-J1 yields WRONG_ENTRY, while a missing v_io_ba1 on FM-A1 yields MISSING_ENTRY.
    struct Case {
        std::string fm;
        int32_t status;
        const char* says;
    } cases[] = {
        {"{ " + j1 +
             "temp_grade = \"I\"; tile_io = \"onboard\"; bitstream_option = \"encrypted\"; }",
         E_VEXTREL_OK, ""},
        {"{ " + j1 + "tile_io = \"onboard\"; bitstream_option = \"encrypted\"; }",
         E_VEXTREL_CONFIG_WRONG_ENTRY, "fpga_module_ta1.temp_grade> missing.\n"},
        {"{ " + j1 + "temp_grade = \"I\"; bitstream_option = \"encrypted\"; }",
         E_VEXTREL_CONFIG_WRONG_ENTRY,
         "  Entry <system_configuration.motherboard_1.fpga_module_ta1.tile_io> does not exists in "
         "the configuration file\n"},
        {"{ " + j1 +
             "temp_grade = \"I\"; tile_io = \"onboard\"; bitstream_option = \"zip\"; "
             "gxb_supply_voltage = \"P1V1\"; }",
         E_VEXTREL_CONFIG_WRONG_ENTRY, "possible values are: 'P1V0', 'P0V9'"},
        {"{ " + c1 + " }", E_VEXTREL_OK, ""},
        {"{ " + c1 + " bitstream = \"x.bit\"; }", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "fpga_module_ta1.bitstream> does exists in the configuration file\n"},
        {"{ " + std::string(c1).replace(c1.find("HOST"), 4, "HUB") + " }",
         E_VEXTREL_CONFIG_WRONG_ENTRY, "'HUB'"},
        {fm_a1("v_io_ta0 = \"BAD\";"), E_VEXTREL_OK, ""},  // not a connector of family 1
        {"{ type = \"FM-A1\"; speed_grade = 2; v_io_ta1 = \"P2V0\"; " +
             v_io({"ta2", "tb1", "tb2", "ba1", "ba2", "bb1", "bb2"}) + " }",
         E_VEXTREL_CONFIG_WRONG_ENTRY, "'P2V0' is not a valid value"},
        {"{ type = \"FM-A1\"; speed_grade = 2; " + v_io({"ta1", "ta2", "tb1", "tb2"}) + " }",
         E_VEXTREL_CONFIG_MISSING_ENTRY, "fpga_module_ta1.v_io_ba1> does not exists"},
    };
    // Each case is the only module, at ta1 of an SLT4-R1 board.
    for (const auto& c : cases) {
        const auto r = analyse(one_module(c.fm));
        EXPECT_EQ(r.status, c.status) << c.fm << "\n" << r.log;
        EXPECT_TRUE(r.has(c.says)) << c.fm << "\n" << r.log;
    }
}

// An existing file passes although mkstemp leaves it empty, and a tftp URL is not looked up. A
// missing path or a directory only warns without failing, and only an unreadable file fails.
TEST(ConfigAnalysis, BitstreamFiles) {
    // mkstemp replaces the six X's in place, so name then holds the created file's path.
    char name[] = "/tmp/analysis_bitXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        std::string value;
        int32_t status;
        bool warns;
    } cases[] = {
        {name, E_VEXTREL_OK, false},
        {"tftp://host/file.bit", E_VEXTREL_OK, false},
        {"/nonexistent/file.bit", E_VEXTREL_OK, true},
        {"/tmp", E_VEXTREL_OK, true},
    };
    for (const auto& c : cases) {
        const auto r = analyse(one_module(fm_a1("bitstream = \"" + c.value + "\";")));
        EXPECT_EQ(r.status, c.status) << c.value << r.log;
        EXPECT_EQ(r.has("is not a valid bitstream file or does not exists!"), c.warns) << r.log;
    }
    if (geteuid() != 0) {  // root reads a file whatever its mode
        // Mode 0 removes read permission for the owner as well. Removing the file depends only on
        // the directory, so std::remove still works afterwards.
        chmod(name, 0);
        const auto r = analyse(one_module(fm_a1("bitstream = \"" + std::string(name) + "\";")));
        EXPECT_EQ(r.status, E_VEXTREL_CONFIG_WRONG_ENTRY) << r.log;
        EXPECT_TRUE(r.has("ERROR   :   Invalid value in entry <")) << r.log;
    }
    std::remove(name);
}

// The first case's values all pass. multiply 1025 fails, so 1024 is the top value. A clock section
// without multiply is missing, and a negative acm_clocks or a duty cycle of 100000 fails.
TEST(ConfigAnalysis, AcmRanges) {
    struct Case {
        std::string acm;
        int32_t status;
    } cases[] = {
        {"clk_1 = { multiply = 1024; acm_clocks = 2; acm_clk_1 = { divide = 65534; phase_x1000 "
         "= 359999; }; local_clk_4 = { divide = 127; }; };",
         E_VEXTREL_OK},
        {"clk_2 = { multiply = 1025; };", E_VEXTREL_CONFIG_WRONG_ENTRY},
        {"clk_2 = { };", E_VEXTREL_CONFIG_MISSING_ENTRY},
        {"clk_1 = { multiply = 2; acm_clocks = 1; acm_clk_0 = { divide = 3; }; };",
         E_VEXTREL_CONFIG_WRONG_ENTRY},
        // acm_clk_1 lies beyond acm_clocks and is not examined
        {"clk_1 = { multiply = 2; acm_clocks = 1; acm_clk_1 = { divide = 3; }; };", E_VEXTREL_OK},
        {"clk_1 = { multiply = 2; acm_clocks = -1; };", E_VEXTREL_CONFIG_WRONG_ENTRY},
        {"clk_1 = { multiply = 2; local_clk_0 = { divide = 1; dutycycle_x1000 = 100000; }; };",
         E_VEXTREL_CONFIG_WRONG_ENTRY},
    };
    // Only acm_clk_0 through acm_clk_(acm_clocks-1) are examined. With acm_clocks = 1, acm_clk_0
    // with divide 3 and multiply 2 fails, while an acm_clk_1 is skipped.
    for (const auto& c : cases) {
        const auto r = analyse(one_module(fm_a1("acm = { " + c.acm + " };")));
        EXPECT_EQ(r.status, c.status) << c.acm << r.log;
    }
    // Set only around this one analysis and removed before the assertions, so a failed expectation
    // cannot leave it set. The input that failed above now passes, which shows that the failure
    // came from the divide check.
    setenv("LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK", "1", 1);
    const auto r = analyse(one_module(fm_a1(
        "acm = { clk_1 = { multiply = 2; acm_clocks = 1; acm_clk_0 = { divide = 3; }; }; };")));
    unsetenv("LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK");
    EXPECT_EQ(r.status, E_VEXTREL_OK) << r.log;
    EXPECT_TRUE(r.has("LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK is set."));
}

// The sections of the dies and the sections that a clock section names with `reference` are
// what the bring-up programs, so they are checked like the module's own.
TEST(ConfigAnalysis, AcmDieSectionsAndReferencedSections) {
    // The two shared sections differ only in acm_clocks, and -1 is refused.
    const std::string shared_ok = "shared_acm = { multiply = 2; acm_clocks = 1; };";
    const std::string shared_bad = "shared_acm = { multiply = 2; acm_clocks = -1; };";
    // Names a section by its full path; that section is then checked in place of the clock
    // section.
    const std::string ref = "clk_1 = { reference = \"system_configuration.shared_acm\"; };";
    struct Case {
        const char* name;
        std::string acm;   // members of the module section
        std::string rest;  // members of system_configuration
        int32_t status;
        const char* text;
    } cases[] = {
        {"die 1", "acm_f1 = { clk_1 = { multiply = 2; acm_clocks = -1; }; };", "",
         E_VEXTREL_CONFIG_WRONG_ENTRY,
         "  Unexpected negative value in entry <system_configuration.motherboard_1."
         "fpga_module_ta1.acm_f1.clk_1.acm_clocks> of the configuration file\n"},
        {"die 2", "acm_f2 = { clk_7 = { multiply = 1025; }; };", "", E_VEXTREL_CONFIG_WRONG_ENTRY,
         "acm_f2.clk_7.multiply>! Must be in range of 1...1024.\n"},
        {"die 2 missing multiply", "acm_f2 = { clk_3 = { }; };", "", E_VEXTREL_CONFIG_MISSING_ENTRY,
         "acm_f2.clk_3.multiply> does not exists in config file!\n"},
        {"referenced section checked in place of the clock section", "acm = { " + ref + " };",
         shared_bad, E_VEXTREL_CONFIG_WRONG_ENTRY,
         "  Unexpected negative value in entry <system_configuration.shared_acm.acm_clocks> of "
         "the configuration file\n"},
        {"referenced from a die section", "acm_f1 = { " + ref + " };", shared_bad,
         E_VEXTREL_CONFIG_WRONG_ENTRY, "<system_configuration.shared_acm.acm_clocks>"},
        {"referenced section missing", "acm = { " + ref + " };", "", E_VEXTREL_CONFIG_MISSING_ENTRY,
         "Entry <system_configuration.shared_acm> does not exists in config file!\n"},
        {"reference not a text", "acm = { clk_1 = { reference = 5; }; };", "",
         E_VEXTREL_CONFIG_MISSING_ENTRY,
         "acm.clk_1.reference> exists in config file but does not have a string value!\n"},
        {"valid reference", "acm = { " + ref + " }; acm_f2 = { " + ref + " };", shared_ok,
         E_VEXTREL_OK, nullptr},
    };
    // SCOPED_TRACE adds the case name to any failure in this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c.acm goes into the module section through fm_a1, and c.rest goes beside the motherboard
        // in system_configuration.
        const auto r = analyse(
            system(motherboard("SLT4-R1", "fpga_module_ta1 = " + fm_a1(c.acm) + ";"), c.rest));
        EXPECT_EQ(r.status, c.status) << r.log;
        // The valid case has no text, so only its status is checked.
        if (c.text) {
            EXPECT_TRUE(r.has(c.text)) << r.log;
        }
    }
}

// The first failing check ends the analysis: later problems of the file are not reported.
TEST(ConfigAnalysis, FirstFailureEndsTheAnalysis) {
    // A bad speed grade on tc1, then a site the board lacks (tc3), then a bad sync event.
    const std::string text = system(
        motherboard("SLT2-R1",
                    "fpga_module_ta1 = " + fm_a1() + "; fpga_module_tc3 = " + fm_a1() +
                        "; fpga_module_tc1 = " +
                        fm_a1().replace(fm_a1().find("speed_grade = 2"), 15, "speed_grade = 0") +
                        ";"),
        "sync_events = ( (\"sleep\", -1) );");
    // 15 is the length of "speed_grade = 2", so replace swaps exactly that text. tc3 comes before
    // tc1 in the text, yet the status is the speed grade's WRONG_ENTRY and not the site error, so
    // tc1's speed grade was judged before tc3 was refused.
    const auto r = analyse(text, VEXTREL_DEBUG_CONFIG_ANALYSIS);
    EXPECT_EQ(r.status, E_VEXTREL_CONFIG_WRONG_ENTRY) << r.log;
    const std::string failure =
        "0 is not a valid value for <system_configuration.motherboard_1.fpga_module_tc1."
        "speed_grade>!\n";
    ASSERT_TRUE(r.has(failure)) << r.log;
    // Keeps only what was logged after the failure, so the checks below ignore everything earlier.
    const std::string after = r.plain.substr(r.plain.find(failure) + failure.size());
    // Neither tc3 nor the sleep event is mentioned after the failure, so neither was checked.
    EXPECT_EQ(after.find("tc3"), std::string::npos) << r.log;
    EXPECT_EQ(after.find("sleep value"), std::string::npos) << r.log;
    EXPECT_NE(after.find("Leaving analysis routine with status E_VEXTREL_CONFIG_WRONG_ENTRY\n"),
              std::string::npos)
        << r.log;
    // Nothing but the debug location and the leaving line follow the failure.
    EXPECT_EQ(after.find("Checking"), std::string::npos) << r.log;
}

}  // namespace
