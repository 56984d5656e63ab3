// Runs the real programs for end-to-end tests: the emulator in the background, the tool to
// completion with its output and exit status.
#ifndef TESTS_TOOL_PROCESSES_H
#define TESTS_TOOL_PROCESSES_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// vextrel_emu on a free loopback port; stopped (SIGTERM) when the object goes.
class EmulatorProcess {
  public:
    explicit EmulatorProcess(std::vector<std::string> options) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args = {EMU_PATH, "--port", "0", "--seconds", "120"};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            auto argv = argv_of(args);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        port_ = read_port();
    }
    ~EmulatorProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    int port() const { return port_; }

  private:
    int read_port() {
        std::string text;
        char c;
        pollfd p{out_, POLLIN, 0};
        while (text.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 &&
               read(out_, &c, 1) == 1)
            text += c;
        if (text.rfind("PORT ", 0) != 0)
            throw std::runtime_error("emulator did not start: " + text);
        return std::atoi(text.c_str() + 5);
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

struct ToolRun {
    std::string output;
    int exit_code = -1;
};

// queltbasic_test (or `program`) started in `dir` with `args`, its standard output and error on
// one pipe. After a register failure the tool exits with the system still open, as it is meant
// to: such runs pass `system_left_open` so a leak checker does not count that as a leak.
class ToolProcess {
  public:
    ToolProcess(const std::string& dir, std::vector<std::string> args, bool system_left_open,
                const std::string& program = TOOL_PATH) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        args.insert(args.begin(), program);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(out[0]);
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (system_left_open) {
                const char* asan = std::getenv("ASAN_OPTIONS");
                std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
                setenv("ASAN_OPTIONS", options.c_str(), 1);
            }
            auto argv = argv_of(args);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~ToolProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    void signal(int number) { kill(pid_, number); }
    // Everything the tool prints until it ends; a tool still running after `limit` is killed
    // and counts as exit -1.
    ToolRun finish(std::chrono::seconds limit = std::chrono::seconds(300)) {
        ToolRun run;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[65536];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) {
                kill(pid_, SIGKILL);
                break;
            }
            ssize_t n = read(out_, buffer, sizeof(buffer));
            if (n <= 0) break;
            run.output.append(buffer, n);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Runs queltbasic_test to completion (see ToolProcess).
inline ToolRun run_tool(const std::string& dir, std::vector<std::string> args,
                        bool system_left_open = false) {
    return ToolProcess(dir, std::move(args), system_left_open).finish();
}

}  // namespace testsupport

#endif
