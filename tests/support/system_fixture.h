// A whole emulated system served over TCP on loopback, a configuration file for it in a
// directory of the test's own, the environment the open reads, and the captured messages.
// Tests that open systems through the library derive their fixture from SystemTest; a test
// target using it defines MAIN_PLUGIN_DIR (the plugin directory of the build).
#ifndef TESTS_SUPPORT_SYSTEM_FIXTURE_H
#define TESTS_SUPPORT_SYSTEM_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emu/emulator.h"
#include "emu/system.h"
#include "quelt/status.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/system.h"

namespace testsupport {

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class SystemTest : public ::testing::Test {
  protected:
    SystemTest() {
        dir_ = std::filesystem::temp_directory_path() /
               ("vextrel_system_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        setenv("VEXTREL", MAIN_PLUGIN_DIR, 1);
        unsetenv("VEXTREL_PLUGINS");
        unsetenv("LIBVEXTREL_IGNORE_REVISIONS");
    }
    ~SystemTest() override {
        // A code the controller's event table does not have means a name or number was mapped
        // wrongly somewhere; a test that sends one on purpose clears the record.
        for (const auto& board : system_.boards)
            EXPECT_EQ(board->unknown_events(), std::vector<vemu::SyncEvent>{});
        if (h_ != nullptr) {
            EXPECT_EQ(vextrel_close(&h_), E_VEXTREL_OK);
        }
        emu_.reset();
        std::filesystem::remove_all(dir_);
        unsetenv("VEXTREL_PLUGINS");
        unsetenv("LIBVEXTREL_IGNORE_REVISIONS");
    }

    // Builds the system and serves it; the returned handles steer the emulator's copy.
    vemu::System& serve(const vemu::SystemOptions& options = {}) {
        vemu::Tree tree;
        system_ = vemu::build_system(tree, options);
        emu_ = std::make_unique<vemu::Emulator>(tree);
        port_ = emu_->start_tcp(0);
        return system_;
    }

    // A configuration for the served system; `extra` is appended as it stands.
    std::string config_file(const std::string& extra = "", const std::string& backend = "tcp") {
        const std::string file = (dir_ / "system.cfg").string();
        std::ofstream(file) << "backend = \"" << backend
                            << "\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = " << port_
                            << "; }; };\n"
                            << extra;
        return file;
    }

    int32_t open(const std::string& extra = "") {
        return vextrel_open(&h_, config_file(extra).c_str());
    }

    // True once `done` holds, polled for at most 5 s.
    template <class Done>
    static bool eventually(Done done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }

    // The hardware lock is released by a message that gets no answer: wait for it to land.
    bool lock_released() {
        return eventually([&] { return !system_.lock->held(); });
    }

    // A failed open leaves no handle, closes its link and releases the hardware lock.
    void expect_nothing_left() {
        EXPECT_EQ(h_, nullptr);
        if (!emu_) return;
        EXPECT_TRUE(eventually([&] { return !emu_->connected(); }));
        if (system_.lock) {
            EXPECT_TRUE(lock_released());
        }
    }

    capture::Scope log_;
    std::filesystem::path dir_;
    vemu::System system_;
    std::unique_ptr<vemu::Emulator> emu_;
    uint16_t port_ = 0;
    vextrel_handle* h_ = nullptr;
};

}  // namespace testsupport

#endif
