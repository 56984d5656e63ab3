// vextrel status against emulated systems: the decoded reports of a healthy SLT4-R3 board, a
// failing rail named and turned into the exit status, JSON lines appended to a log, and a watch
// that ends cleanly on a signal.
#include <signal.h>

#include <chrono>
#include <set>
#include <thread>

#include "cli_fixture.h"
#include "vextrel/errors.h"

using namespace clitest;

namespace {

size_t line_count(const fs::path& file) {
    std::ifstream in(file);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty();
    return n;
}

// An SLT4-R3 board at rest: its sensors read 35 and 30 degrees and its converters mid-scale,
// which the measurement formula turns into 0.0 A; nothing is powered, so nothing has failed.
TEST_F(Cli, HealthyBoardInTablesAndJson) {
    start_example("slt4r3_intel");
    const testsupport::ToolRun table = run({"status", "system.cfg"});
    ASSERT_EQ(table.exit_code, 0) << table.output;
    for (const char* line : {"motherboard 0  SLT4-R3", "module FA1 on motherboard 0", "status: ok",
                             "FPGA temperature"})
        EXPECT_NE(table.output.find(line), std::string::npos) << line << "\n" << table.output;
    EXPECT_TRUE(std::regex_search(table.output,
                                  std::regex("FPGA temperature +temperature +35\\.000 °C +- +85")))
        << table.output;

    const testsupport::ToolRun json = run({"status", "system.cfg", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.output;
    for (const char* piece :
         {"\"ok\": true, \"problems\": [], \"motherboards\": [{\"index\": 0, \"type\": "
          "\"SLT4-R3\", \"powered\": ",
          "{\"name\": \"clock network temperature\", \"kind\": \"temperature\", \"value\": 30, "
          "\"unit\": \"°C\", \"min\": null, \"max\": 85}",
          "{\"name\": \"current 0x21/2\", \"kind\": \"current\", \"value\": 0, \"unit\": \"A\"",
          "\"modules\": [{\"site\": \"FA1\", \"motherboard\": 0, \"connector\": 0, \"family\": "
          "\"zeta\", \"powered\": false"})
        EXPECT_NE(json.output.find(piece), std::string::npos) << piece << "\n" << json.output;
}

// A converter output that never becomes good fails the bring-up; afterwards the rail is on and
// not good, and status names it and exits with the power-fail status.
TEST_F(Cli, FailedRailIsNamedAndSetsTheExitStatus) {
    start_example("general_selectmap", "", "", {"--power-fail", "1:ta1:0x43:1"});
    const int power_fail = exit_status_of(E_VEXTREL_POWER_FAIL);
    check({
        {{"status", "system.cfg"}, 0, {"status: ok", "module TA1 on motherboard 0  family alpha"}},
        {{"up", "system.cfg"}, power_fail, {"Power fail on PMBUS PSU PVIO_TA1"}},
        {{"status", "system.cfg"},
         power_fail,
         {"PROBLEM: motherboard 0 site TA1 (alpha): PVIO_TA1 power fail",
          "vextrel status: motherboard 0 site TA1 (alpha): PVIO_TA1 power fail"}},
        {{"status", "system.cfg", "--json"},
         power_fail,
         {"\"ok\": false, \"problems\": [\"motherboard 0 site TA1 (alpha): PVIO_TA1 power fail\"]",
          "{\"name\": \"PVIO_TA1 power fail\", \"set\": true, \"fault\": true}",
          "{\"name\": \"PVIO_TA2 power fail\", \"set\": false, \"fault\": true}"}},
    });
}

// After a bring-up every supply is on and good: nothing to report.
TEST_F(Cli, BroughtUpModuleIsPoweredAndHealthy) {
    start_example("general_selectmap");
    check({
        {{"up", "system.cfg"}, 0, {"Summary: success"}},
        {{"status", "system.cfg"},
         0,
         {"module TA1 on motherboard 0  family alpha  powered  shutdown at 85 °C", "status: ok"}},
    });
}

TEST_F(Cli, StatusCommandLineRefusals) {
    start();
    check({
        {{"status", "--help"}, 0, {"--watch SECONDS", "E_VEXTREL_POWER_FAIL"}},
        {{"status"}, 2, {"one configuration file"}},
        {{"status", "system.cfg", "--watch", "0"}, 2, {"--watch takes seconds"}},
        {{"status", "system.cfg", "--watch", "soon"}, 2, {"--watch takes seconds"}},
        {{"status", "system.cfg", "--log"}, 2, {"needs a value"}},
        {{"status", "system.cfg", "--log", "no/such/dir/h.jsonl"},
         exit_status_of(E_VEXTREL_FILE_MISSING),
         {"cannot append to 'no/such/dir/h.jsonl'"}},
    });
}

TEST_F(Cli, LogAppendsOneLinePerSampleAndWatchEndsOnASignal) {
    start_example("slt4r3_intel", "", "", {"--status-motion"});
    const fs::path log = dir_ / "health.jsonl";
    check({{{"status", "system.cfg", "--log", "health.jsonl"}, 0, {"status: ok"}},
           {{"status", "system.cfg", "--json", "--log", "health.jsonl"}, 0, {"\"ok\": true"}}});
    EXPECT_EQ(line_count(log), 2u);

    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const size_t before = line_count(log);
        testsupport::ToolProcess watch(
            dir_.string(),
            {"status", "system.cfg", "--watch", "0.1", "--log", "health.jsonl", "--json"}, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line_count(log) < before + 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watch.signal(signal_number);
        const testsupport::ToolRun r = watch.finish(std::chrono::seconds(10));
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_GE(line_count(log), before + 3);
    }
    // The emulated temperatures drift, so the samples are not all alike.
    std::ifstream in(log);
    std::set<std::string> temperatures;
    const std::regex fpga("\"FPGA temperature\", \"kind\": \"temperature\", \"value\": (-?\\d+)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, fpga)) << line;
        temperatures.insert(m[1]);
    }
    EXPECT_GT(temperatures.size(), 1u);
}

}  // namespace
