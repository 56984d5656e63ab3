// The pieces of the hub's process tests: an emulator, a hub in front of it, configuration files
// for both, and the programs that use the hub. Everything on loopback and in a temporary
// directory; every wait bounded.
#ifndef TESTS_HUB_HUB_FIXTURE_H
#define TESTS_HUB_HUB_FIXTURE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"

namespace hubtest {
namespace fs = std::filesystem;
using testsupport::EmulatorProcess;
using testsupport::ToolProcess;
using testsupport::ToolRun;

// Extra register interfaces beside the built-in system: modules for clients of their own.
inline const char* kDescription = R"(system = { };
modules = (
  { address = "02"; type = "regif"; width = 64; count = 64; },
  { address = "03"; type = "regif"; width = 32; count = 64; }
);
)";

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Unix-domain socket connected to `path`, or (`bind_only`) bound to it and left unlistened,
// as a hub that died leaves its socket file; -1 on failure.
inline int unix_socket_at(const fs::path& path, bool bind_only) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    auto* a = reinterpret_cast<sockaddr*>(&addr);
    if (fd >= 0 && (bind_only ? bind(fd, a, sizeof(addr)) : connect(fd, a, sizeof(addr))) == 0)
        return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// vextrel_hub on `config`, its log in `log`; SIGTERM when the object goes.
class HubProcess {
  public:
    HubProcess(const fs::path& config, const fs::path& socket, const fs::path& log) {
        pid_ = fork();
        if (pid_ == 0) {
            FILE* f = std::fopen(log.c_str(), "w");
            if (f) dup2(fileno(f), STDERR_FILENO);
            execl(HUB_PATH, HUB_PATH, config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Serving once it says so (a stale socket file exists before that).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_file(log).find("serving on " + socket.string()) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline && alive())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~HubProcess() { stop(); }
    // Waits for the hub to end by itself (at most 10 s); its exit code, -1 when it did not.
    int wait_exit() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (alive() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return stop();
    }
    bool alive() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
        pid_ = -1;
        exit_code_ = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        return false;
    }
    // SIGTERM and the exit code; -1 when it did not end within 5 s (it is killed then).
    int stop() {
        if (pid_ <= 0) return exit_code_;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, &status_, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                pid_ = -1;
                return exit_code_ = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return exit_code_ = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

  private:
    pid_t pid_ = -1;
    int status_ = 0;
    int exit_code_ = -1;
};

class HubTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/hub_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("VEXTREL", dir_.c_str(), 1);
    }
    void TearDown() override {
        // A hub ends cleanly whatever its programs did (and, sanitized, without a report).
        if (hub_) {
            EXPECT_EQ(hub_->stop(), 0) << read_file(hub_log());
        }
        hub_.reset();
        emu_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Emulator and hub; `emu_options` are the emulator's extra options (faults), `description`
    // the system it serves.
    void start(std::vector<std::string> emu_options = {},
               const std::string& description = kDescription) {
        std::ofstream(dir_ / "desc.cfg") << description;
        emu_options.insert(emu_options.end(), {"--description", (dir_ / "desc.cfg").string()});
        emu_ = std::make_unique<EmulatorProcess>(emu_options);
        std::ofstream(dir_ / "hub.cfg")
            << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = "
            << emu_->port() << "; }; };\nhub = { socket = \"" << socket().string() << "\"; };\n";
        std::ofstream(client_config()) << "backend = \"hub\";\nbackends = { hub = { socket = \""
                                       << socket().string() << "\"; }; };\n";
        hub_ = std::make_unique<HubProcess>(dir_ / "hub.cfg", socket(), hub_log());
        ASSERT_TRUE(fs::exists(socket())) << read_file(hub_log());
    }
    fs::path socket() const { return dir_ / "hub.sock"; }
    fs::path hub_log() const { return dir_ / "hub.log"; }
    std::string client_config() const { return (dir_ / "client.cfg").string(); }
    // A hub_client run (see hub_client.cpp), not yet finished.
    std::unique_ptr<ToolProcess> client(std::vector<std::string> args) {
        args.insert(args.begin(), client_config());
        return std::make_unique<ToolProcess>(dir_.string(), args, false, CLIENT_PATH);
    }
    // A program that takes the system lock and holds it until `until` exists; returns once it
    // holds it (it has created `held`), or after 10 s.
    std::unique_ptr<ToolProcess> lock_holder(const fs::path& held, const fs::path& until) {
        auto holder = client({"lock", held.string(), until.string()});
        for (int i = 0; i < 1000 && !fs::exists(held); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return holder;
    }
    std::unique_ptr<ToolProcess> program(const char* path, std::vector<std::string> args) {
        return std::make_unique<ToolProcess>(dir_.string(), args, false, path);
    }
    std::string status() {
        return ToolProcess(dir_.string(), {"--status", socket().string()}, false, HUB_PATH)
            .finish(std::chrono::seconds(10))
            .output;
    }

    fs::path dir_;
    std::unique_ptr<EmulatorProcess> emu_;
    std::unique_ptr<HubProcess> hub_;
};
}  // namespace hubtest

#endif
