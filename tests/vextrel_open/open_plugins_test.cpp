// Plugins at the end of the open: loaded and kept until the close, or the open fails and the
// plugins loaded before the failing one are unloaded again.
#include "support/system_fixture.h"
#include "vextrel_plugins/plugin_fixture.h"

namespace opentest {
using testsupport::contains;
using OpenTest = testsupport::SystemTest;

namespace {

using plugtest::is_loaded;
using plugtest::so;

// Points VEXTREL_PLUGINS at the extra plugin directory; the constructor runs before any test body
// calls serve() or open().
class OpenPlugins : public OpenTest {
  protected:
    OpenPlugins() { setenv("VEXTREL_PLUGINS", EXTRA_PLUGIN_DIR, 1); }
    // Path of the sample plugin in the main directory, matched against the "loaded" log line and
    // passed to is_loaded().
    const std::string sample_ = so(MAIN_PLUGIN_DIR, "sample_plugin");
};

TEST_F(OpenPlugins, LoadedByTheOpenAndUnloadedByTheClose) {
    serve();
    // A plugin_list entry is a plugin name followed by arguments; the plugin's init receives the
    // whole string.
    ASSERT_EQ(open("plugin_list = ( \"sample_plugin general=1\" );\n"), E_VEXTREL_OK)
        << capture::text();
    EXPECT_EQ(h_->plugin_count, 1);
    EXPECT_TRUE(contains(capture::text(), "sample_plugin: init 'sample_plugin general=1'"));
    EXPECT_TRUE(contains(capture::text(), "Plugin '" + sample_ + "' loaded\n"));
    EXPECT_TRUE(is_loaded(sample_));
    ASSERT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
    EXPECT_TRUE(contains(capture::text(), "sample_plugin: deinit"));
    EXPECT_FALSE(is_loaded(sample_));
}

struct Refusal {
    const char* name;
    const char* plugin;
    const char* message;
};

class RefusedPlugin : public OpenPlugins, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedPlugin, FailsTheOpenAndUnloadsThePluginsBefore) {
    serve();
    // sample_plugin is listed first, so it is loaded before the refused plugin and must be
    // unloaded again when the open fails.
    EXPECT_EQ(
        open(std::string("plugin_list = ( \"sample_plugin\", \"") + GetParam().plugin + "\" );\n"),
        E_VEXTREL_PLUGIN_LOAD_ERROR);
    const std::string text = capture::text();
    EXPECT_TRUE(contains(text, GetParam().message)) << text;
    EXPECT_TRUE(contains(text, "Failed to load plugins: E_VEXTREL_PLUGIN_LOAD_ERROR\n")) << text;
    EXPECT_TRUE(contains(text, "sample_plugin: deinit")) << text;
    EXPECT_FALSE(is_loaded(sample_));
    // The refused plugin is not left loaded either.
    EXPECT_FALSE(is_loaded(so(EXTRA_PLUGIN_DIR, "open_plugin_v4")));
    expect_nothing_left();
}

// Two refusals: a plugin built against libvextrel major release 4, and a name with no .so file in
// the plugin libraries.
INSTANTIATE_TEST_SUITE_P(
    Plugins, RefusedPlugin,
    ::testing::Values(Refusal{"newer_major", "open_plugin_v4",
                              "this plugin was compiled with a newer major release of libvextrel\n"
                              "ERROR   :   the plugin was compiled with a libvextrel version 4."},
                      Refusal{"missing", "no_such_plugin",
                              "Failed to find file 'no_such_plugin.so' within the plugin "
                              "libraries.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace opentest
