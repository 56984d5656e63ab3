// vextrel up, down, check and modules against emulated systems: the bring-up of vextrel_up under
// subcommands, a mismatching configuration exiting with its status, the module table.
#include "cli_fixture.h"
#include "quelt/identify.h"
#include "vextrel/errors.h"

using namespace clitest;

namespace {

// Runs five subcommands in turn on one emulated system, so each sees the state the one before left
// behind. Check powers nothing; up with --progress powers one module, loads one bitstream and
// prints a progress line reaching 100.0; down brings both counts back to zero; a dry run powers
// nothing; a plain up then ends with the same counts as the progress run.
TEST_F(Cli, UpDownCheckAndUpAgain) {
    start_example("general_selectmap");
    check({
        {{"check", "system.cfg"}, 0, {"Summary: success", "0 powered, 0 bitstreams loaded"}},
        {{"up", "--progress", "system.cfg"},
         0,
         {"100.0 [", "Summary: success", "1 powered, 1 bitstreams loaded", "FPGA configuration"}},
        {{"down", "system.cfg"},
         0,
         {"Power down motherboard_1", "Summary: success", "0 powered, 0 bitstreams loaded"}},
        {{"up", "--dry-run", "system.cfg"}, 0, {"Summary: success", "0 powered"}},
        {{"up", "system.cfg"}, 0, {"1 powered, 1 bitstreams loaded"}},
    });
}

TEST_F(Cli, MismatchExitsWithItsStatusBeforeAnySupply) {
    // The two extra arguments give an emulated system that the test expects not to match
    // system.cfg.
    start_example("general_selectmap", "FM-A1", "FM-A2");
    const std::string name = vextrel_error_name(E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG);
    // Both check and up must end with the mismatch status and name it in the summary line. The
    // absence of "Power up motherboard_1" shows the refusal comes before any supply is switched.
    for (const char* sub : {"check", "up"}) {
        SCOPED_TRACE(sub);
        const testsupport::ToolRun r = run({sub, "system.cfg"});
        EXPECT_EQ(r.exit_code, exit_status_of(E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG)) << r.output;
        EXPECT_NE(r.output.find("Summary: " + name), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Power up motherboard_1"), std::string::npos) << r.output;
    }
}

// Compares the subcommand with the standalone tool at UP_PATH on a file that does not exist. Their
// exit codes must agree, and must differ from 0 and from 2, the status for malformed command
// lines.
TEST_F(Cli, MissingConfigurationExitsAsVextrelUpDoes) {
    // Only the directory is made, so missing.cfg is really absent when both tools try to open it.
    fs::create_directories(make_dir());
    const testsupport::ToolRun cli = run({"up", "missing.cfg"});
    const testsupport::ToolRun up = run({"missing.cfg"}, UP_PATH);
    EXPECT_NE(cli.exit_code, 0) << cli.output;
    EXPECT_NE(cli.exit_code, 2) << cli.output;  // a failing open, not a malformed command line
    EXPECT_EQ(cli.exit_code, up.exit_code) << cli.output << up.output;
    EXPECT_NE(cli.output.find("Could not open the system of 'missing.cfg'"), std::string::npos);
}

TEST_F(Cli, ModuleTableAndJson) {
    start();
    const testsupport::ToolRun table = run({"modules", "system.cfg"});
    ASSERT_EQ(table.exit_code, 0) << table.output;
    EXPECT_NE(table.output.find(" QUELT Address : Module ID  : Module Type :"), std::string::npos);
    // The table row for address 01-00 must show an eight-digit hexadecimal id and a type text
    // containing regif.
    EXPECT_TRUE(std::regex_search(table.output, std::regex("01-00 +: 0x[0-9a-f]{8} : .*regif")))
        << table.output;
    const testsupport::ToolRun json = run({"modules", "system.cfg", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.output;
    EXPECT_NE(json.output.find("{\"address\": \"<root>\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("{\"address\": \"01-00\", \"id\": "), std::string::npos);
    // In JSON the type is the numeric QUELT_MODULE_REGIF value, and the info text follows it.
    EXPECT_TRUE(std::regex_search(
        json.output, std::regex("\"01-00\", \"id\": \\d+, \"type\": " +
                                std::to_string(QUELT_MODULE_REGIF) + ", \"info\": \"regif")))
        << json.output;
}

TEST_F(Cli, NoSystemThereExitsWithTheOpenStatus) {
    fs::create_directories(make_dir());
    std::ofstream(dir_ / "system.cfg") << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = "
                                          "\"127.0.0.1\"; port = 1; }; };\n";
    setenv("VEXTREL", dir_.c_str(), 1);
    const testsupport::ToolRun r = run({"modules", "system.cfg"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.exit_code, 2);
    EXPECT_NE(r.output.find("vextrel modules: E_"), std::string::npos) << r.output;
}

}  // namespace
