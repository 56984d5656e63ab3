// Programs written for a link of their own, run unchanged through a hub: the bring-up tool
// while another program works the same system, and the C example of the installed package.
#include "hub_fixture.h"

namespace hubtest {
namespace {
constexpr auto kLimit = std::chrono::seconds(60);
const fs::path kExample = fs::path(EXAMPLES_DIR) / "up" / "general_selectmap";

// The example's system (a general motherboard with an FM-A1 in TA1) with a register interface of
// its own for the other program, and a user design whose register 6 holds +2.625.
constexpr const char* kUpSystem = R"(system = {
  variant = "general";
  fpga_modules = ( { motherboard = 1; site = "ta1"; product = "FM-A1"; } );
  user = { reg6 = 0x2A000L; };
};
modules = ( { address = "02"; type = "regif"; width = 64; count = 64; } );
)";

class HubPrograms : public HubTest {
  protected:
    // The example's configuration with its link replaced by the hub, beside its bitstream.
    fs::path system_config() {
        fs::copy_file(kExample / "design.bit", dir_ / "design.bit");
        const std::string example = read_file(kExample / "system.cfg");
        const fs::path config = dir_ / "system.cfg";
        std::ofstream(config) << read_file(client_config())
                              << example.substr(example.find("system_configuration"));
        return config;
    }
    ToolRun up(std::vector<std::string> args) {
        return program(UP_PATH, std::move(args))->finish(kLimit);
    }
};

TEST_F(HubPrograms, BringUpAndDownWhileAnotherProgramUsesTheSystem) {
    start({}, kUpSystem);
    const fs::path config = system_config();
    const fs::path done = dir_ / "done";
    auto reader = client({"regs", "02", "64", "7", "1000000", done.string()});
    ToolRun first = up({"--progress", config.string()});
    ASSERT_EQ(first.exit_code, 0) << first.output << read_file(hub_log());
    EXPECT_NE(first.output.find("Summary: success"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("1 powered, 1 bitstreams loaded"), std::string::npos);
    ToolRun down = up({"--down", config.string()});
    EXPECT_EQ(down.exit_code, 0) << down.output;
    EXPECT_NE(down.output.find("Power down motherboard_1"), std::string::npos) << down.output;
    std::ofstream(done).put('\n');
    ToolRun read = reader->finish(kLimit);
    EXPECT_EQ(read.exit_code, 0) << read.output;
    // It was still at work when the bring-up had finished: the two overlapped throughout.
    EXPECT_EQ(read.output.find("RESULT ok 0\n"), std::string::npos) << read.output;
    EXPECT_NE(read.output.find("RESULT ok "), std::string::npos) << read.output;
}

TEST_F(HubPrograms, TheCExampleReadsItsRegisterThroughTheHub) {
    start({}, kUpSystem);
    // Twice at once: each of them gets its own answer.
    auto a = program(READ_REGISTER_PATH, {client_config()});
    auto b = program(READ_REGISTER_PATH, {client_config()});
    for (auto* p : {a.get(), b.get()}) {
        ToolRun run = p->finish(kLimit);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("\nregister 6: 0x2a000 (E_VEXTREL_OK)\n"), std::string::npos)
            << run.output;
    }
}
}  // namespace
}  // namespace hubtest
