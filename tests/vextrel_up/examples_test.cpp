// Every example system (each directory of examples/up) comes up, goes down and comes up again
// against the emulator built from its own configuration file, which must describe the same
// system as the emulator description beside it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "emu/description.h"
#include "emu/emulator.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/system.h"
#include "vextrel/up.h"
#include "vextrel/up_down.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> example_names() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(EXAMPLES_DIR) / "up"))
        if (fs::exists(e.path() / "system.cfg")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

auto modules_of(const vemu::SystemOptions& o) {
    std::vector<std::tuple<int, int, std::string>> out;
    for (const vemu::FpgaModuleSpec& m : o.fpga_modules)
        out.emplace_back(m.motherboard, m.site, m.product);
    return out;
}

class Example : public ::testing::TestWithParam<std::string> {
  protected:
    // The example's files in a directory of the test's own, which is also the installation
    // directory the bring-up takes firmware from and, as for vextrel_up, the working directory
    // the bitstream names are relative to.
    Example()
        : source_(fs::path(EXAMPLES_DIR) / "up" / GetParam()),
          dir_(fs::temp_directory_path() /
               ("vextrel_example_" + std::to_string(getpid()) + "_" + GetParam())) {
        fs::remove_all(dir_);
        fs::copy(source_, dir_, fs::copy_options::recursive);
        setenv("VEXTREL", dir_.c_str(), 1);
        fs::current_path(dir_);
    }
    ~Example() override {
        if (h_) {
            EXPECT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
        }
        emu_.reset();
        fs::current_path(started_in_);
        fs::remove_all(dir_);
    }

    // The file with the port of the emulator that serves it.
    std::string configuration(uint16_t port) {
        std::stringstream text;
        text << std::ifstream(source_ / "system.cfg").rdbuf();
        const std::string file = (dir_ / "system.cfg").string();
        std::ofstream(file) << std::regex_replace(text.str(), std::regex("port = 53533;"),
                                                  "port = " + std::to_string(port) + ";");
        return file;
    }

    capture::Scope log_;
    const fs::path started_in_ = fs::current_path();
    fs::path source_, dir_;
    std::unique_ptr<vemu::Emulator> emu_;
    vextrel_handle* h_ = nullptr;
};

TEST_P(Example, UpDownAndUpAgain) {
    const vemu::SystemOptions described =
        vemu::load_system_options((source_ / "emulator.cfg").string());
    const vemu::ConfiguredSystem configured =
        vemu::system_from_configuration((source_ / "system.cfg").string(), described);
    EXPECT_EQ(configured.port, 53533);
    EXPECT_EQ(configured.options.motherboards, described.motherboards);
    EXPECT_EQ(configured.options.board.variant, described.board.variant);
    EXPECT_EQ(configured.options.user_design, described.user_design);
    EXPECT_EQ(modules_of(configured.options), modules_of(described));

    vemu::Tree tree;
    vemu::build_system(tree, configured.options);
    emu_ = std::make_unique<vemu::Emulator>(tree);
    const uint16_t port = emu_->start_tcp(0);
    ASSERT_EQ(vextrel_open(&h_, configuration(port).c_str()), E_VEXTREL_OK) << capture::text();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first bring-up" : "second bring-up");
        {
            std::lock_guard<std::mutex> guard(capture::lock());
            capture::calls().clear();
        }
        ASSERT_EQ(vextrel_system_up(h_), E_VEXTREL_OK) << capture::text();
        EXPECT_NE(capture::text().find("Done.\n"), std::string::npos);
        if (round == 0) {
            ASSERT_EQ(vextrel_down(h_), E_VEXTREL_OK) << capture::text();
        }
    }
}

// A family that loads its FPGA itself reports a failing load once: the bring-up adds no report
// of its own to the family's.
class IntelExample : public Example {};

TEST_P(IntelExample, FailingLoadIsReportedOnce) {
    const vemu::SystemOptions described =
        vemu::load_system_options((source_ / "emulator.cfg").string());
    vemu::Tree tree;
    vemu::build_system(tree, described);
    emu_ = std::make_unique<vemu::Emulator>(tree);
    const std::string file = configuration(emu_->start_tcp(0));
    // A Xilinx bitstream name for the Intel device's configuration interface.
    fs::copy_file(dir_ / "design.rbf", dir_ / "design.bit");
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    std::ofstream(file) << std::regex_replace(text.str(), std::regex("design\\.rbf"), "design.bit");
    ASSERT_EQ(vextrel_open(&h_, file.c_str()), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(vextrel_system_up(h_), E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE) << capture::text();
    const std::string log = capture::text();
    const std::string report = "Programming FPGA on site <";
    const size_t first = log.find(report);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(report, first + 1), std::string::npos) << log;
    EXPECT_NE(log.find("  Unsupported file 'design.bit' for intel fpgas\n"), std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Up, IntelExample, ::testing::Values("slt4r3_intel"));

INSTANTIATE_TEST_SUITE_P(Up, Example, ::testing::ValuesIn(example_names()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
