// A working directory with a configuration for a vextrel_emu program of its own, and `vextrel`
// run there to completion.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "processes.h"

namespace clitest {

namespace fs = std::filesystem;

// The exit status of a failing status: its low byte, or 1 when that is 0.
inline int exit_status_of(int32_t status) {
    return (status & 0xFF) != 0 ? (status & 0xFF) : 1;
}

// One command line, its exit status and lines its output must hold.
struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> lines;
};

class Cli : public ::testing::Test {
  protected:
    fs::path make_dir() {
        dir_ = fs::path(::testing::TempDir()) /
               ("cli_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        return dir_;
    }
    // The default emulated system; system.cfg reaches it.
    void start() {
        fs::create_directories(make_dir());
        emu_ = std::make_unique<testsupport::EmulatorProcess>(std::vector<std::string>{});
        std::ofstream(dir_ / "system.cfg")
            << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = "
            << emu_->port() << "; }; };\n";
        setenv("VEXTREL", dir_.c_str(), 1);
    }
    // An example of examples/up served from its emulator description, its configuration with
    // `from` replaced by `to`.
    // `knobs` are further options of the emulator program.
    void start_example(const std::string& example, const std::string& from = "",
                       const std::string& to = "", std::vector<std::string> knobs = {}) {
        const fs::path source = fs::path(EXAMPLES_DIR) / "up" / example;
        fs::copy(source, make_dir(), fs::copy_options::recursive);
        knobs.insert(knobs.begin(), {"--description", (source / "emulator.cfg").string()});
        emu_ = std::make_unique<testsupport::EmulatorProcess>(knobs);
        std::stringstream text;
        text << std::ifstream(source / "system.cfg").rdbuf();
        std::string cfg = std::regex_replace(text.str(), std::regex("port = 53533;"),
                                             "port = " + std::to_string(emu_->port()) + ";");
        if (!from.empty()) cfg = std::regex_replace(cfg, std::regex(from), to);
        std::ofstream(dir_ / "system.cfg") << cfg;
        setenv("VEXTREL", dir_.c_str(), 1);
    }
    testsupport::ToolRun run(std::vector<std::string> args,
                             const std::string& program = TOOL_PATH) {
        const std::string where = dir_.empty() ? ::testing::TempDir() : dir_.string();
        return testsupport::ToolProcess(where, std::move(args), false, program).finish();
    }
    // Runs each case in order (later cases see what earlier ones wrote).
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            std::string line;
            for (const auto& a : c.args) line += a + " ";
            SCOPED_TRACE(line);
            const testsupport::ToolRun r = run(c.args);
            EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
            for (const auto& l : c.lines)
                EXPECT_NE(r.output.find(l), std::string::npos) << r.output;
        }
    }

    fs::path dir_;
    std::unique_ptr<testsupport::EmulatorProcess> emu_;
};

}  // namespace clitest
