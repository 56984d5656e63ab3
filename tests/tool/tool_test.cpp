// queltbasic_test end to end against the vextrel_emu program.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "emu/user_design.h"
#include "processes.h"
#include "quelt/status.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Reads the whole file on each call, so a caller polling the record sees it grow.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of the emulator's record that contain every one of `parts`.
size_t count_records(const std::string& record, std::initializer_list<std::string> parts) {
    // A line counts once even if a part occurs in it several times; with no parts every line
    // counts.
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
    // Each test gets a directory named after itself, emptied first, so a record left by an earlier
    // run is never counted.
    void start(std::vector<std::string> emu_options = {}) {
        dir_ = fs::path(::testing::TempDir()) /
               ("tool_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        record_ = dir_ / "record.jsonl";
        // Every emulator started here logs each access to record.jsonl, which the tests then
        // search.
        emu_options.push_back("--record");
        emu_options.push_back(record_.string());
        emu_ = std::make_unique<EmulatorProcess>(emu_options);
        // The configuration points the tool's tcp backend at the port the emulator reported.
        std::ofstream(dir_ / "system.cfg")
            << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = "
            << emu_->port() << "; }; };\n";
        // Child processes inherit VEXTREL, naming this test's directory.
        setenv("VEXTREL", dir_.c_str(), 1);
    }
    // The configuration file is always the tool's first operand.
    ToolRun tool(std::vector<std::string> args, bool system_left_open = false) {
        args.insert(args.begin(), "system.cfg");
        return run_tool(dir_.string(), args, system_left_open);
    }
    // The file lies beside the test directory, not inside it, and is overwritten on each call.
    std::string description(const std::string& text) {
        std::ofstream(dir_.string() + ".desc.cfg") << text;
        return dir_.string() + ".desc.cfg";
    }

    fs::path dir_;
    fs::path record_;
    std::unique_ptr<EmulatorProcess> emu_;
};

TEST(ToolUsage, NoOperandPrintsUsageAndExits255) {
    // No emulator is started, so this passes only if the tool stops at its argument check before
    // connecting.
    ToolRun run = run_tool(::testing::TempDir(), {});
    EXPECT_EQ(run.output, "Wrong arguments! Usage:\n    queltbasic_test [CONFIGFILE.cfg]\n");
    EXPECT_EQ(run.exit_code, 255);
}

TEST_F(ToolTest, ConfigurationOnlyRunsNoModeAndCloses) {
    start();
    ToolRun run = tool({});
    // With only the configuration, the ARGS line lists nothing after the word.
    EXPECT_NE(run.output.find(std::string(80, '+') + "\n" + std::string(80, '+') + "\nARGS   \n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // Clocks 1 to 4 of motherboard 1 got the sync-reset release (code 2) through the controller
    // FPGA's event registers (24 + 2 x clock).
    std::string record = read_file(record_);
    // The first payload word is 0x10000 | (24 + 2 × clock): clock 1 gives 0x1001A and clock 4
    // gives 0x10020. Each must appear exactly once.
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
    // A substring search, so the tool may print more around these lines.
    EXPECT_NE(run.output.find("Reading regs\n\n+1.50000000\n\n-1.00000000\n\n+2.50000000\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.exit_code, 0);
    // Registers 0 to 3 print only blank lines after the heading.
    run = tool({"RD", "0", "3"});
    EXPECT_NE(run.output.find("Reading regs\n\n\n\n\n"), std::string::npos) << run.output;
    run = tool({"rd", "6", "6"});  // mode words are case-sensitive
    EXPECT_EQ(run.output.find("Reading regs"), std::string::npos);
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(ToolTest, WriteIsSeenByTheEmulator) {
    start();
    // Operands are hex without a prefix too: "14" is register 0x14.
    ToolRun run = tool({"WR", "14", "0xBEEF"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // One acknowledged write (0x22) of register 0x14 with 0xBEEF to the user design at 01-00.
    EXPECT_EQ(count_records(read_file(record_),
                            {"\"addr\":\"01-00\"", "\"cmd\":34",
                             "\"payload\":[\"0x0000000000010014\",\"0x000000000000beef\"]"}),
              1u);
}

TEST_F(ToolTest, OperandsBeyondARegisterOrItsWidthAreRefusedBeforeAnyAccess) {
    start();
    const std::vector<std::vector<std::string>> cases = {
        {"WR", "0x10014", "7"},          // would be cut to register 0x14
        {"WR", "0x14", "0x1FFFFFFFF"},   // would be cut to the value 0xFFFFFFFF
        {"WR", "-1", "0"},               // negated by the parser into a huge number
        {"RD", "7FFFFFFF", "7FFFFFFF"},  // a range whose end overflowed the counter
        {"RD", "0", "10000"},
        {"RD", "0", "FFFFFFFFFFFFFFFFF"},  // beyond 64 bits
    };
    for (const auto& args : cases) {
        // These runs fail after the system is opened, so leak checking is turned off.
        ToolRun run = tool(args, true);
        EXPECT_NE(run.output.find("ERROR: E_QUELT_WRONG_PARAMETER\n"), std::string::npos)
            << args[0] << " " << args[1] << " " << args[2] << "\n"
            << run.output;
        // Only the low byte of the status survives as an exit code.
        EXPECT_EQ(run.exit_code, E_QUELT_WRONG_PARAMETER & 0xFF) << args[1];
    }
    const std::string record = read_file(record_);
    // No write (cmd 34) and no read (cmd 32) reached the user design: each refusal came before any
    // access.
    EXPECT_EQ(count_records(record, {"\"addr\":\"01-00\"", "\"cmd\":34"}), 0u);
    EXPECT_EQ(count_records(record, {"\"addr\":\"01-00\"", "\"cmd\":32"}), 0u);
}

TEST_F(ToolTest, TheHighestRegisterEndsTheRun) {
    start();
    // FFFF is the highest register; the range must end after it rather than wrap the counter and
    // go on.
    ToolRun run = tool({"RD", "FFFE", "FFFF"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("Reading regs\n\n\n"), std::string::npos) << run.output;
    // Exactly two reads, FFFE and FFFF, and one blank line for each.
    EXPECT_EQ(count_records(read_file(record_), {"\"addr\":\"01-00\"", "\"cmd\":32"}), 2u);
}

// A run killed by an interrupt keeps every line it printed before: standard output is flushed
// at each newline, not in blocks that die with the process.
TEST_F(ToolTest, InterruptedRunKeepsItsPrintedLines) {
    start();
    // Started directly rather than through tool(), so it can be signalled while running; the range
    // to FFFF keeps it busy long enough.
    ToolProcess process(dir_.string(), {"system.cfg", "RD", "0", "FFFF"}, true);
    // "Reading regs" is printed before the first register read goes out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until the first read shows in the record, which proves the heading was already
    // printed; after 60 s it signals anyway.
    while (count_records(read_file(record_), {"\"addr\":\"01-00\"", "\"cmd\":32"}) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    process.signal(SIGINT);
    ToolRun run = process.finish();
    EXPECT_NE(run.output.find("ARGS RD 0 FFFF\nReading regs\n"), std::string::npos) << run.output;
}

class CaptureTest : public ToolTest {
  protected:
    // The dump of a TEST capture: the counting pattern, sample by sample.
    void expect_dump() {
        std::ifstream dump(dir_ / "dump.txt");
        std::string line;
        // Line k of the dump must equal UserDesign::sample(k).
        uint32_t index = 1;  // the very first sample is not written
        for (; std::getline(dump, line); ++index) {
            const uint64_t sample = vemu::UserDesign::sample(index);
            char expected[32];
            std::snprintf(expected, sizeof(expected), "%016" PRIx64, sample);
            ASSERT_EQ(line, expected) << "line " << index;
        }
        // 32767 lines end the loop with index 32768.
        EXPECT_EQ(index, 32768u);
    }
};

TEST_F(CaptureTest, EverySourceWordSelectsItsMultiplexerInput) {
    start();
    struct Case {
        const char* word;
        const char* length;
        const char* sampling;
    } cases[] = {{"PA", "LONG", "Sampling long"},    {"PB", "", "Sampling short"},
                 {"TS_PA", "LONG", "Sampling long"}, {"TS_PB", "", "Sampling short"},
                 {"TS_DIFF", "", "Sampling short"},  {"ST_DIFF", "", "Sampling short"},
                 {"TEST", "x", "Sampling short"}};  // last: its counting pattern is checked
    // Each run rewrites dump.txt, so only the last case's dump is checked afterwards.
    for (const auto& c : cases) {
        ToolRun run = tool({"CAPTURE", c.word, c.length});
        EXPECT_EQ(run.exit_code, 0) << c.word << "\n" << run.output;
        // The tool prints two spaces before the source word.
        EXPECT_NE(run.output.find(std::string("Configuring MUX to  ") + c.word + "\n"),
                  std::string::npos)
            << run.output.substr(0, 3000);
        EXPECT_NE(run.output.find(c.sampling), std::string::npos) << c.word;
        EXPECT_NE(run.output.find("\nReading done.\n"), std::string::npos) << c.word;
    }
    expect_dump();
}

TEST_F(CaptureTest, PaChecksTheProbeAndTdiffKeepsLowHalves) {
    start();
    ToolRun run = tool({"CAPTURE", "PA", ""});
    EXPECT_NE(run.output.find("Checking PA input\nInput PA is alive\n"), std::string::npos);
    run = tool({"CAPTURE", "TDIFF", "LONG"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("Configuring MUX to  TDIFF\n"), std::string::npos);
    // Time differences: low halves only, scattering narrowly around one offset.
    std::ifstream dump(dir_ / "dump.txt");
    std::string line;
    std::set<uint64_t> seen;
    size_t lines = 0;
    for (; std::getline(dump, line); ++lines) {
        // Parsed as hex; a line that is not hex throws and fails the test.
        const uint64_t sample = std::stoull(line, nullptr, 16);
        ASSERT_LE(sample, 0xFFFFFFFFu) << "line " << lines + 1;
        // Every sample lies within 12 of 1250, and more than 5 distinct values show it is not
        // constant.
        ASSERT_NEAR(static_cast<double>(sample), 1250.0, 12.0) << "line " << lines + 1;
        seen.insert(sample);
    }
    EXPECT_EQ(lines, 32767u);
    EXPECT_GT(seen.size(), 5u);
}

TEST_F(CaptureTest, UnknownSourceIsRefusedBeforeAnyRegisterIsWritten) {
    start();
    // Source words are case-sensitive, so "pa" is unknown.
    ToolRun run = tool({"CAPTURE", "pa", ""}, true);
    EXPECT_NE(run.output.find("ERROR: E_QUELT_WRONG_PARAMETER\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.exit_code, E_QUELT_WRONG_PARAMETER & 0xFF);
    EXPECT_EQ(count_records(read_file(record_), {"\"addr\":\"01-00\"", "\"cmd\":34"}), 0u);
}

TEST_F(CaptureTest, BufferThatNeverFillsIsReadOutAfterThePollLimit) {
    // The emulator's buffer never reports full, so the tool reads out after its poll limit, and
    // the dump must still be complete.
    start({"--user-design-never-fills"});
    ToolRun run = tool({"CAPTURE", "TEST", ""});
    EXPECT_EQ(run.exit_code, 0) << run.output.substr(run.output.size() - 500);
    EXPECT_NE(run.output.find("Buffer full. Reading data.\n"), std::string::npos);
    expect_dump();
}

TEST_F(CaptureTest, DumpThatCannotBeWrittenIsAnErrorAndLeavesNoDump) {
    start();
    // Writes to /dev/full fail for lack of space, so writing the dump must fail.
    fs::create_symlink("/dev/full", dir_ / "dump.txt");
    ToolRun run = tool({"CAPTURE", "PB", ""}, true);
    EXPECT_NE(run.output.find("ERROR: cannot write dump.txt: "), std::string::npos)
        << run.output.substr(run.output.size() > 600 ? run.output.size() - 600 : 0);
    EXPECT_NE(run.output.find("ERROR: E_QUELT_WRONG_PARAMETER\n"), std::string::npos);
    EXPECT_EQ(run.output.find("Reading done."), std::string::npos);
    EXPECT_NE(run.exit_code, 0);
    // symlink_status checks the link itself; exists() would follow it to /dev/full and report
    // true.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "dump.txt")));
}

TEST_F(ToolTest, LinkDroppedMidRunIsAnErrorWithNonZeroExit) {
    // The emulator drops the link after 200, while the capture is still being read out.
    start({"--drop-after", "200"});  // inside the read-out of 256 blocks
    ToolRun run = tool({"CAPTURE", "PB", ""}, true);
    EXPECT_NE(run.output.find("ERROR: E_QUELT_BACKEND_READ_FAILED\n"), std::string::npos)
        << run.output.substr(0, 4000);
    EXPECT_EQ(run.exit_code, E_QUELT_BACKEND_READ_FAILED & 0xFF);
}

}  // namespace
