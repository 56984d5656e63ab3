// Opening from a configuration: the environment, unreadable files, backends the transport does
// not know, and a configuration that the caller keeps.
#include <libconfig.h>

#include "support/system_fixture.h"

namespace opentest {
using testsupport::contains;
using OpenTest = testsupport::SystemTest;

namespace {

class OpenConfig : public OpenTest {};

TEST_F(OpenConfig, WithoutVextrelNothingIsTouched) {
    serve();
    unsetenv("VEXTREL");
    h_ = reinterpret_cast<vextrel_handle*>(&port_);  // the open must null it
    EXPECT_EQ(open(), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_TRUE(contains(capture::text(),
                         "VEXTREL environment variable is not set. Please check your software "
                         "installation.\n"));
    EXPECT_EQ(emu_->connections(), 0u);
    expect_nothing_left();
}

struct BadFile {
    const char* name;
    const char* content;  // null: no file at all
    const char* message;  // "{}" stands for the file name
};

class UnreadableConfig : public OpenConfig, public ::testing::WithParamInterface<BadFile> {};

TEST_P(UnreadableConfig, FailsBeforeAnyConnection) {
    serve();
    const std::string file = (dir_ / "broken.cfg").string();
    if (GetParam().content) std::ofstream(file) << GetParam().content;
    EXPECT_EQ(vextrel_open(&h_, file.c_str()), E_QUELT_CONFIG_READ_FAILED);
    std::string message = GetParam().message;
    message.replace(message.find("{}"), 2, file);
    EXPECT_TRUE(contains(capture::text(), message)) << capture::text();
    EXPECT_EQ(emu_->connections(), 0u);
    expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableConfig,
                         ::testing::Values(BadFile{"missing", nullptr,
                                                   "No config file \"{}\" found\n"},
                                           BadFile{"syntax", "backend = \"tcp\";\n\nport = = 3;\n",
                                                   "Error in config file {}:3 :  syntax error\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// "verilog_pli" is the simulator's link, which this build does not carry: it fails like any
// other backend the transport does not know, before simulation mode is chosen.
class UnknownBackend : public OpenConfig, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnknownBackend, FailsToInitializeTheTransport) {
    serve();
    EXPECT_EQ(vextrel_open(&h_, config_file("", GetParam()).c_str()), E_QUELT_BACKEND_NOT_DEFINED);
    const std::string text = capture::text();
    EXPECT_TRUE(
        contains(text, "Failed to initialize QUELT - status: E_QUELT_BACKEND_NOT_DEFINED\n"))
        << text;
    EXPECT_FALSE(contains(text, "Running in RTL simulation mode"));
    EXPECT_EQ(emu_->connections(), 0u);
    expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(Backends, UnknownBackend,
                         ::testing::Values("carrier_pigeon", "verilog_pli"));

TEST_F(OpenConfig, ByConfigHandleLeavesTheConfigurationToTheCaller) {
    serve();
    config_t config;
    config_init(&config);
    ASSERT_EQ(config_read_file(&config, config_file().c_str()), CONFIG_TRUE);
    ASSERT_EQ(vextrel_open_by_config_handle(&h_, &config), E_VEXTREL_OK) << capture::text();
    int32_t count = 0;
    EXPECT_EQ(vextrel_get_motherboard_count(h_, &count), E_VEXTREL_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
    EXPECT_EQ(h_, nullptr);
    // Still the caller's: readable after the close, and destroyed once, here.
    const char* backend = nullptr;
    EXPECT_EQ(config_lookup_string(&config, "backend", &backend), CONFIG_TRUE);
    EXPECT_STREQ(backend, "tcp");
    config_destroy(&config);
}

}  // namespace
}  // namespace opentest
