// vextrel_up end to end against the vextrel_emu program serving the example system: up with
// progress bars and a summary, down, up again; a configuration that does not match the
// hardware exits with its status before anything is powered; the command line is checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "processes.h"
#include "vextrel/errors.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(EXAMPLES_DIR) / "up";
const fs::path kExample = kExamples / "general_selectmap";

int exit_status_of(int32_t status) {
    return (status & 0xFF) != 0 ? (status & 0xFF) : 1;
}

class UpTool : public ::testing::Test {
  protected:
    // Serves the example's emulated system; its configuration, with `from` replaced by `to`, in
    // a directory of the test's own beside the bitstream.
    void start(const std::string& from = "", const std::string& to = "") {
        serve(kExample, {"--description", (kExample / "emulator.cfg").string()}, from, to);
    }
    // The same for any example, with the emulator started with `options`.
    void serve(const fs::path& example, const std::vector<std::string>& options,
               const std::string& from = "", const std::string& to = "") {
        dir_ = fs::path(::testing::TempDir()) /
               ("up_" + std::to_string(getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::copy(example, dir_, fs::copy_options::recursive);
        emu_ = std::make_unique<EmulatorProcess>(options);
        std::stringstream text;
        text << std::ifstream(example / "system.cfg").rdbuf();
        std::string cfg = std::regex_replace(text.str(), std::regex("port = 53533;"),
                                             "port = " + std::to_string(emu_->port()) + ";");
        if (!from.empty()) cfg = std::regex_replace(cfg, std::regex(from), to);
        std::ofstream(dir_ / "system.cfg") << cfg;
        setenv("VEXTREL", dir_.c_str(), 1);
    }
    ToolRun up(std::vector<std::string> args) {
        return ToolProcess(dir_.string(), std::move(args), false, UP_PATH).finish();
    }
    fs::path dir_;
    std::unique_ptr<EmulatorProcess> emu_;
};

TEST_F(UpTool, UpDownAndUpAgain) {
    start();
    ToolRun first = up({"--progress", "system.cfg"});
    ASSERT_EQ(first.exit_code, 0) << first.output;
    EXPECT_NE(first.output.find("100.0 ["), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("Summary: success"), std::string::npos);
    EXPECT_NE(first.output.find("1 powered, 1 bitstreams loaded"), std::string::npos);
    EXPECT_NE(first.output.find("FPGA configuration"), std::string::npos);
    ToolRun down = up({"--down", "system.cfg"});
    ASSERT_EQ(down.exit_code, 0) << down.output;
    EXPECT_NE(down.output.find("Power down motherboard_1"), std::string::npos);
    ToolRun again = up({"system.cfg"});
    EXPECT_EQ(again.exit_code, 0) << again.output;
}

TEST_F(UpTool, MismatchExitsWithItsStatusBeforeAnySupply) {
    start("FM-A1", "FM-A2");
    ToolRun run = up({"system.cfg"});
    EXPECT_EQ(run.exit_code, exit_status_of(E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG)) << run.output;
    EXPECT_EQ(run.output.find("Power up motherboard_1"), std::string::npos) << run.output;
}

// One file describes both sides: the emulator builds the SLT4-R3 board and its Intel-device
// module from the configuration, and the configuration check finds them as configured.
TEST_F(UpTool, EmulatorTakesTheSystemFromTheConfiguration) {
    const fs::path example = kExamples / "slt4r3_intel";
    serve(example, {"--system", (example / "system.cfg").string()});
    ToolRun run = up({"--dry-run", "system.cfg"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("'--dry-run' mode is enabled."), std::string::npos) << run.output;
}

TEST_F(UpTool, CommandLine) {
    start();
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* text;
    } cases[] = {
        {{"--help"}, 0, "Usage: "},
        {{}, exit_status_of(E_VEXTREL_WRONG_PARAMETER), "No configuration file given"},
        {{"--step", "7", "system.cfg"}, exit_status_of(E_VEXTREL_WRONG_PARAMETER), "Invalid step"},
        {{"--bogus", "system.cfg"}, exit_status_of(E_VEXTREL_WRONG_PARAMETER), "Unknown option"},
        {{"--dry-run", "system.cfg"}, 0, "'--dry-run' mode is enabled."},
    };
    for (const Case& c : cases) {
        ToolRun run = up(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
    }
}

}  // namespace
