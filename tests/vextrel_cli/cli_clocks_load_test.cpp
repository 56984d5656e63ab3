// vextrel clocks and vextrel load against emulated systems: the measured frequencies of the
// clocks, one FPGA loaded by its site, and the refusals of both.
#include <regex>

#include "cli_fixture.h"
#include "vextrel/errors.h"

using namespace clitest;

namespace {

// The frequency the JSON of `vextrel clocks` gives for one clock, or -1.
double json_hz(const std::string& json, int motherboard, int clock) {
    // The pattern matches one object with this exact key order and spacing and captures the
    // integer hertz, so any change in the JSON layout makes every lookup return -1.
    const std::regex entry("\\{\"motherboard\": " + std::to_string(motherboard) +
                           ", \"clock\": " + std::to_string(clock) + ", \"hz\": (\\d+)\\}");
    std::smatch m;
    // Returning -1 keeps an absent clock apart from a stopped one, which reads exactly 0.
    return std::regex_search(json, m, entry) ? std::stod(m[1]) : -1;
}

// Two boards whose counters count the clocks given in the description; a stopped clock reads 0.
TEST_F(Cli, ClocksMeasureEveryClockOfEveryBoard) {
    // A custom emulator description is written in place of start(), giving both motherboards the
    // same four clock frequencies, and system.cfg points at that emulator's port.
    fs::create_directories(make_dir());
    std::ofstream(dir_ / "emulator.cfg")
        << "system = { motherboards = 2; clock_mhz = [100.0, 75.0, 0.0, 33.333]; };\n";
    emu_ = std::make_unique<testsupport::EmulatorProcess>(
        std::vector<std::string>{"--description", (dir_ / "emulator.cfg").string()});
    std::ofstream(dir_ / "system.cfg")
        << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = "
        << emu_->port() << "; }; };\n";
    setenv("VEXTREL", dir_.c_str(), 1);
    const testsupport::ToolRun json = run({"clocks", "system.cfg", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.output;
    // Output numbers the motherboards from 1 although the description just gives a count of 2.
    for (int mb : {1, 2}) {
        SCOPED_TRACE(mb);
        // Each tolerance is one percent of the configured frequency.
        EXPECT_NEAR(json_hz(json.output, mb, 0), 100e6, 1e6) << json.output;
        EXPECT_NEAR(json_hz(json.output, mb, 1), 75e6, 0.75e6) << json.output;
        EXPECT_EQ(json_hz(json.output, mb, 2), 0) << json.output;
        EXPECT_NEAR(json_hz(json.output, mb, 3), 33.333e6, 0.34e6) << json.output;
        // Clock 7 is absent from the description but must still be reported, since eight clocks
        // are listed.
        EXPECT_GE(json_hz(json.output, mb, 7), 0) << "clocks 0..7";
    }
    // A third board must not appear, so its lookup stays at -1.
    EXPECT_LT(json_hz(json.output, 3, 0), 0) << "no third board";
    const testsupport::ToolRun table = run({"clocks", "system.cfg"});
    ASSERT_EQ(table.exit_code, 0) << table.output;
    // The table gives the second board's clk_1 in megahertz; the pattern allows 74 as well as 75,
    // for a measurement just below the configured frequency.
    EXPECT_TRUE(std::regex_search(table.output, std::regex("\n2 +clk_1 +7[45]\\.")))
        << table.output;
}

TEST_F(Cli, LoadOneFpgaBySiteWithProgress) {
    // The site is accepted bare or with a motherboard prefix and in either case, and the message
    // echoes it as typed.
    start_example("general_selectmap");
    check({
        {{"load", "system.cfg", "TA1", "design.bit", "--progress"},
         0,
         {"Loading \"design.bit\" into the FPGA behind TA1", "100.0 ["}},
        {{"load", "system.cfg", "1:ta1", "design.bit"}, 0, {"behind 1:ta1"}},
    });
}

TEST_F(Cli, LoadRefusals) {
    start_example("general_selectmap");
    // Exit statuses are derived from the library statuses in the same way the tool derives them.
    const int unknown = exit_status_of(E_VEXTREL_UNKNOWN_FPGA_SITE);
    const int missing = exit_status_of(E_VEXTREL_FILE_MISSING);
    // Missing or unknown arguments exit with 2 and no required text; --help exits 0 with the usage
    // line.
    check({
        {{"load", "system.cfg", "TB9", "design.bit"},
         unknown,
         {"No FPGA site or configuration interface 'TB9'", "vextrel load: E_VEXTREL_UNKNOWN"}},
        {{"load", "system.cfg", "2:TA1", "design.bit"}, unknown, {"'2:TA1'"}},
        {{"load", "system.cfg", "01-00", "design.bit"}, unknown, {"'01-00'"}},  // a regif
        {{"load", "system.cfg", "TA1", "absent.bit"},
         missing,
         {"Cannot open the bitstream \"absent.bit\"", "E_VEXTREL_FILE_MISSING"}},
        {{"load", "system.cfg", "TA1"}, 2, {}},
        {{"load", "system.cfg", "TA1", "design.bit", "--interface", "jtag"}, 2, {}},
        {{"load", "--help"}, 0, {"Usage: vextrel load CONFIG_FILE SITE BITSTREAM"}},
        {{"clocks", "--help"}, 0, {"Usage: vextrel clocks CONFIG_FILE [--json]"}},
        {{"clocks"}, 2, {}},
    });
}

}  // namespace
