// A system handle with only a domain, opened on the in-process emulator from a configuration
// that a test writes to a file (so the plugin search sees a configuration directory), and the
// plugin environment variables set for the test and restored after it.
#ifndef TESTS_VEXTREL_PLUGINS_PLUGIN_FIXTURE_H
#define TESTS_VEXTREL_PLUGINS_PLUGIN_FIXTURE_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libconfig.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "emu/emulator.h"
#include "quelt/quelt.h"
#include "vextrel/capture_handler.h"
#include "vextrel/handle.h"
#include "vextrel/plugin.h"

namespace plugtest {

inline std::string so(const char* dir, const char* name) {
    return std::string(dir) + "/" VEXTREL_PLUGIN_SUBDIR + name + VEXTREL_PLUGIN_SUFFIX;
}

// True while the library at `path` is loaded in this process.
inline bool is_loaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

class PluginSystem : public ::testing::Test {
  protected:
    PluginSystem() { config_init(&config_); }
    // `plugins`: the libconfig list body, e.g. "\"sample_plugin general=1\"".
    void open(const std::string& plugins, const std::string& env_list = EXTRA_PLUGIN_DIR) {
        port_ = emu_.start_tcp(0);
        dir_ = std::filesystem::temp_directory_path() /
               ("vextrel_plugins_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        const std::string file = (dir_ / "system.cfg").string();
        std::ofstream(file) << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; "
                               "port = "
                            << port_ << "; }; };\nplugin_list = ( " << plugins << " );\n";
        ASSERT_EQ(config_read_file(&config_, file.c_str()), CONFIG_TRUE);
        ASSERT_EQ(quelt_open_by_config_handle(&system_.domain, &config_), E_QUELT_OK);
        setenv("VEXTREL", MAIN_PLUGIN_DIR, 1);
        setenv("VEXTREL_PLUGINS", env_list.c_str(), 1);
    }
    void TearDown() override {
        plugin_unload_all(&system_);
        if (system_.domain) quelt_close(&system_.domain);
        config_destroy(&config_);
        std::filesystem::remove_all(dir_);
        unsetenv("VEXTREL_PLUGINS");
        unsetenv("VEXTREL");
    }

    capture::Scope log_;
    vemu::Emulator emu_;
    uint16_t port_ = 0;
    std::filesystem::path dir_;
    config_t config_{};
    vextrel_handle system_{};
};

}  // namespace plugtest

#endif
