// queltbasic_test end to end against the vextrel_emu program.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "emu/user_design.h"
#include "processes.h"
#include "quelt/status.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of the emulator's record that contain every one of `parts`.
size_t count_records(const std::string& record, std::initializer_list<std::string> parts) {
    std::istringstream lines(record);
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) {
        bool all = true;
        for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
        n += all;
    }
    return n;
}

// A working directory with a configuration for the emulator, and the emulator itself.
class ToolTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> emu_options = {}) {
        dir_ = fs::path(::testing::TempDir()) /
               ("tool_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        record_ = dir_ / "record.jsonl";
        emu_options.push_back("--record");
        emu_options.push_back(record_.string());
        emu_ = std::make_unique<EmulatorProcess>(emu_options);
        std::ofstream(dir_ / "system.cfg")
            << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = "
            << emu_->port() << "; }; };\n";
        setenv("VEXTREL", dir_.c_str(), 1);
    }
    ToolRun tool(std::vector<std::string> args, bool system_left_open = false) {
        args.insert(args.begin(), "system.cfg");
        return run_tool(dir_.string(), args, system_left_open);
    }
    std::string description(const std::string& text) {
        std::ofstream(dir_.string() + ".desc.cfg") << text;
        return dir_.string() + ".desc.cfg";
    }

    fs::path dir_;
    fs::path record_;
    std::unique_ptr<EmulatorProcess> emu_;
};

TEST(ToolUsage, NoOperandPrintsUsageAndExits255) {
    ToolRun run = run_tool(::testing::TempDir(), {});
    EXPECT_EQ(run.output, "Wrong arguments! Usage:\n    queltbasic_test [CONFIGFILE.cfg]\n");
    EXPECT_EQ(run.exit_code, 255);
}

TEST_F(ToolTest, ConfigurationOnlyRunsNoModeAndCloses) {
    start();
    ToolRun run = tool({});
    EXPECT_NE(run.output.find(std::string(80, '+') + "\n" + std::string(80, '+') + "\nARGS   \n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // Clocks 1 to 4 of motherboard 1 got the sync-reset release (code 2) through the controller
    // FPGA's event registers (24 + 2 x clock).
    std::string record = read_file(record_);
    for (int clock = 1; clock <= 4; ++clock) {
        char payload[80];
        std::snprintf(payload, sizeof(payload), "\"payload\":[\"0x%016x\",\"0x0000000000000002\"]",
                      0x10000 | (24 + 2 * clock));
        EXPECT_EQ(count_records(record, {"\"addr\":\"09\"", "\"cmd\":34", payload}), 1u) << clock;
    }
}

TEST_F(ToolTest, ReadPrintsFixedPointRegistersAndEmptyLines) {
    start();
    ToolRun run = tool({"RD", "5", "0xA"});
    EXPECT_NE(run.output.find("Reading regs\n\n+1.50000000\n\n-1.00000000\n\n+2.50000000\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.exit_code, 0);
    run = tool({"RD", "0", "3"});
    EXPECT_NE(run.output.find("Reading regs\n\n\n\n\n"), std::string::npos) << run.output;
    run = tool({"rd", "6", "6"});  // mode words are case-sensitive
    EXPECT_EQ(run.output.find("Reading regs"), std::string::npos);
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(ToolTest, WriteIsSeenByTheEmulator) {
    start();
    ToolRun run = tool({"WR", "14", "0xBEEF"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // One acknowledged write (0x22) of register 0x14 with 0xBEEF to the user design at 01-00.
    EXPECT_EQ(count_records(read_file(record_),
                            {"\"addr\":\"01-00\"", "\"cmd\":34",
                             "\"payload\":[\"0x0000000000010014\",\"0x000000000000beef\"]"}),
              1u);
}

class CaptureTest : public ToolTest {
  protected:
    void expect_dump(bool low_half_only) {
        std::ifstream dump(dir_ / "dump.txt");
        std::string line;
        uint32_t index = 1;  // the very first sample is not written
        for (; std::getline(dump, line); ++index) {
            uint64_t sample = vemu::UserDesign::sample(index);
            if (low_half_only) sample &= 0xFFFFFFFFu;
            char expected[32];
            std::snprintf(expected, sizeof(expected), "%016" PRIx64, sample);
            ASSERT_EQ(line, expected) << "line " << index;
        }
        EXPECT_EQ(index, 32768u);
    }
};

TEST_F(CaptureTest, EverySourceWordSelectsItsMultiplexerInput) {
    start();
    struct Case {
        const char* word;
        const char* length;
        const char* sampling;
    } cases[] = {{"PA", "LONG", "Sampling long"},  {"PB", "", "Sampling short"},
                 {"TEST", "x", "Sampling short"},  {"TS_PA", "LONG", "Sampling long"},
                 {"TS_PB", "", "Sampling short"},  {"TS_DIFF", "", "Sampling short"},
                 {"ST_DIFF", "", "Sampling short"}};
    for (const auto& c : cases) {
        ToolRun run = tool({"CAPTURE", c.word, c.length});
        EXPECT_EQ(run.exit_code, 0) << c.word << "\n" << run.output;
        EXPECT_NE(run.output.find(std::string("Configuring MUX to  ") + c.word + "\n"),
                  std::string::npos)
            << run.output.substr(0, 3000);
        EXPECT_NE(run.output.find(c.sampling), std::string::npos) << c.word;
        EXPECT_NE(run.output.find("\nReading done.\n"), std::string::npos) << c.word;
    }
    expect_dump(false);
}

TEST_F(CaptureTest, PaChecksTheProbeAndTdiffKeepsLowHalves) {
    start();
    ToolRun run = tool({"CAPTURE", "PA", ""});
    EXPECT_NE(run.output.find("Checking PA input\nInput PA is alive\n"), std::string::npos);
    run = tool({"CAPTURE", "TDIFF", "LONG"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("Configuring MUX to  TDIFF\n"), std::string::npos);
    expect_dump(true);
}

TEST_F(CaptureTest, UnknownSourceIsRefusedBeforeAnyRegisterIsWritten) {
    start();
    ToolRun run = tool({"CAPTURE", "pa", ""}, true);
    EXPECT_NE(run.output.find("ERROR: E_QUELT_WRONG_PARAMETER\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.exit_code, E_QUELT_WRONG_PARAMETER & 0xFF);
    EXPECT_EQ(count_records(read_file(record_), {"\"addr\":\"01-00\"", "\"cmd\":34"}), 0u);
}

TEST_F(CaptureTest, BufferThatNeverFillsIsReadOutAfterThePollLimit) {
    start({"--user-design-never-fills"});
    ToolRun run = tool({"CAPTURE", "PB", ""});
    EXPECT_EQ(run.exit_code, 0) << run.output.substr(run.output.size() - 500);
    EXPECT_NE(run.output.find("Buffer full. Reading data.\n"), std::string::npos);
    expect_dump(false);
}

TEST_F(ToolTest, LinkDroppedMidRunIsAnErrorWithNonZeroExit) {
    start({"--drop-after", "200"});  // inside the read-out of 256 blocks
    ToolRun run = tool({"CAPTURE", "PB", ""}, true);
    EXPECT_NE(run.output.find("ERROR: E_QUELT_BACKEND_READ_FAILED\n"), std::string::npos)
        << run.output.substr(0, 4000);
    EXPECT_EQ(run.exit_code, E_QUELT_BACKEND_READ_FAILED & 0xFF);
}

}  // namespace
