// Loading plugins from the configuration: search order, version check, names, failures and
// unloading.
#include <gtest/gtest.h>

#include "plugin_fixture.h"
#include "vextrel/errors.h"

namespace plugtest {
namespace {

// Adds nothing to PluginSystem, so each case below calls open() with its own plugin list and
// relies on TearDown to unload the plugins, close the domain and restore the environment.
class PluginLoad : public PluginSystem {};

TEST_F(PluginLoad, LoadsInListOrderAndUnloadsInReverse) {
    // The first entry is found under MAIN_PLUGIN_DIR, set as VEXTREL, and the second under
    // EXTRA_PLUGIN_DIR, the default VEXTREL_PLUGINS; the two "loaded" lines below check each full
    // path.
    open(R"("sample_plugin general=1 arg2", "sample_plugin_b general=1")");
    ASSERT_EQ(plugin_load_all(&system_), E_VEXTREL_OK);
    ASSERT_EQ(system_.plugin_count, 2);
    const std::string text = capture::text();
    // The whole entry, arguments included, reaches the initialisation; the path loaded is named.
    EXPECT_NE(text.find("sample_plugin: init 'sample_plugin general=1 arg2'"), std::string::npos);
    EXPECT_NE(text.find("Plugin '" + so(MAIN_PLUGIN_DIR, "sample_plugin") + "' loaded"),
              std::string::npos);
    EXPECT_NE(text.find("Plugin '" + so(EXTRA_PLUGIN_DIR, "sample_plugin_b") + "' loaded"),
              std::string::npos);

    // Clearing the capture leaves only unload output in `down`, so the positions compared below
    // come from the deinit lines alone.
    capture::calls().clear();
    plugin_unload_all(&system_);
    const std::string down = capture::text();
    size_t b = down.find("sample_plugin_b: deinit"), a = down.find("sample_plugin: deinit");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // sample_plugin_b was loaded second, so its deinit coming first shows that unloading runs in
    // reverse list order.
    EXPECT_LT(b, a);
    EXPECT_EQ(system_.plugin_count, 0);
    EXPECT_EQ(system_.callback_count, 0);
    // is_loaded probes with RTLD_NOLOAD, so the check cannot load the library again itself.
    EXPECT_FALSE(is_loaded(so(MAIN_PLUGIN_DIR, "sample_plugin")));
}

TEST_F(PluginLoad, MissingPluginListsSearchPathInOrder) {
    // The empty element in "/d1;/d2;;/d3" is skipped, and the remaining entries are searched last
    // to first: "." is 1, dir_ is 2, /d3 is 3, /d2 is 4, /d1 is 5 and VEXTREL is 6.
    open(R"("no_such_plugin")", "/d1;/d2;;/d3");
    EXPECT_EQ(plugin_load_all(&system_), E_VEXTREL_PLUGIN_LOAD_ERROR);
    const std::string sub = "/" VEXTREL_PLUGIN_SUBDIR;
    const std::string e = "ERROR   : ";
    // Each continuation line carries the "ERROR   : " prefix; the first line is matched without it
    // because find looks for a substring.
    const std::string expected =
        "Failed to find file 'no_such_plugin.so' within the plugin libraries.\n" + e +
        "  Please check if the plugin name is correct within the system\n" + e +
        "    configuration file. The name is case sensitive.\n" + e +
        "  This is the current plugin library search path:\n" + e + "    1: ." + sub + "\n" + e +
        "    2: " + dir_.string() + sub + "\n" + e + "    3: /d3" + sub + "\n" + e + "    4: /d2" +
        sub + "\n" + e + "    5: /d1" + sub + "\n" + e + "    6: " MAIN_PLUGIN_DIR + sub + "\n";
    EXPECT_NE(capture::text().find(expected), std::string::npos) << capture::text();
    EXPECT_EQ(system_.plugin_count, 0);
}

TEST_F(PluginLoad, NewerMajorVersionRefusedAndUnloaded) {
    open(R"("sample_plugin", "sample_plugin_v4 general=2")");
    EXPECT_EQ(plugin_load_all(&system_), E_VEXTREL_PLUGIN_LOAD_ERROR);
    const std::string path = so(EXTRA_PLUGIN_DIR, "sample_plugin_v4");
    // The plugin reports version 4.7 and the library 3.0; a major of 4 is above 3, so the plugin
    // is refused before any init line can appear.
    const std::string expected =
        "Error loading plugin '" + path +
        "': this plugin was compiled with a newer major release of libvextrel\n"
        "ERROR   :   the plugin was compiled with a libvextrel version 4.7\n"
        "ERROR   :   this libvextrel has version 3.0\n";
    EXPECT_NE(capture::text().find(expected), std::string::npos) << capture::text();
    EXPECT_EQ(capture::text().find("sample_plugin_v4: init"), std::string::npos);
    EXPECT_FALSE(is_loaded(path));
    // The plugin before it stays loaded for the close to unload.
    EXPECT_EQ(system_.plugin_count, 1);
}

TEST_F(PluginLoad, FailedInitDropsItsCallbacksAndLibrary) {
    // The second entry has its plugin fail initialisation; whatever it registered before failing
    // is dropped along with its library.
    open(R"("sample_plugin general=1", "sample_plugin_b general=1 general=2 fail_init")");
    EXPECT_EQ(plugin_load_all(&system_), E_VEXTREL_PLUGIN_INIT_ERROR);
    EXPECT_NE(capture::text().find("Failed to call plugin initialization function "
                                   "'vextrel_plugin_init' of plugin '" +
                                   so(EXTRA_PLUGIN_DIR, "sample_plugin_b") +
                                   "': E_VEXTREL_PLUGIN_INIT_ERROR\n"),
              std::string::npos);
    EXPECT_FALSE(is_loaded(so(EXTRA_PLUGIN_DIR, "sample_plugin_b")));
    EXPECT_EQ(system_.plugin_count, 1);
    ASSERT_EQ(system_.callback_count, 1);  // only the first plugin's registration is left
    capture::calls().clear();
    EXPECT_EQ(plugin_general_callbacks(&system_, 1), E_VEXTREL_OK);
    EXPECT_NE(capture::text().find("sample_plugin: general callback"), std::string::npos);
}

TEST_F(PluginLoad, UnsafeNamesRefusedBeforeAnySearch) {
    // A directory in the search path from which "../sample_plugin" would reach a real library.
    open(R"("placeholder")", std::string(MAIN_PLUGIN_DIR) + "/plugin/linux");
    // "placeholder" only supplies a first list element, and each round overwrites its string, so
    // one configuration serves every name.
    config_setting_t* entry = config_setting_get_elem(config_lookup(&config_, "plugin_list"), 0);
    for (const char* name : {"../sample_plugin", "plugin/linux/sample_plugin", "..", "a..b",
                             "/tmp/x", "sample_plugin;rm", " leading_space", "$HOME"}) {
        SCOPED_TRACE(name);
        capture::calls().clear();
        ASSERT_EQ(config_setting_set_string(entry, name), CONFIG_TRUE);
        EXPECT_EQ(plugin_load_all(&system_), E_VEXTREL_PLUGIN_LOAD_ERROR);
        EXPECT_NE(capture::text().find("Invalid plugin name"), std::string::npos);
        // The absence of "Failed to find file" shows each name was rejected before any directory
        // was searched.
        EXPECT_EQ(capture::text().find("Failed to find file"), std::string::npos);
        EXPECT_EQ(system_.plugin_count, 0);
    }
}

TEST_F(PluginLoad, PluginWithoutDeinitUnloadsQuietly) {
    open(R"("sample_plugin_nodeinit general=0")");
    ASSERT_EQ(plugin_load_all(&system_), E_VEXTREL_OK);
    capture::calls().clear();
    plugin_unload_all(&system_);
    // No line containing "deinit" means the missing function is neither called nor reported, yet
    // the library is still unloaded.
    EXPECT_EQ(capture::text().find("deinit"), std::string::npos);
    EXPECT_FALSE(is_loaded(so(EXTRA_PLUGIN_DIR, "sample_plugin_nodeinit")));
}

TEST_F(PluginLoad, EmptyListLoadsNothing) {
    // An empty string writes "plugin_list = (  );", which is a list with no entries.
    open("");
    EXPECT_EQ(plugin_load_all(&system_), E_VEXTREL_OK);
    EXPECT_EQ(system_.plugin_count, 0);
}

}  // namespace
}  // namespace plugtest
