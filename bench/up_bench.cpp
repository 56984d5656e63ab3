// Bring-up time of every example system (examples/up/*) against the emulator, per step of the
// bring-up, beyond the waits it makes: the time the bring-up's thread spends in sleeps of 10 ms
// or more (the waits the bring-up mandates: settling times, pauses before status reads) is
// measured in the same run by standing in for the sleep calls of the libraries, and subtracted.
// Shorter sleeps are the pauses of polls for an answer and count as bring-up time. Each figure is
// the median of 5 bring-ups; its baseline is those waits, and the ratio is the step's whole time
// over them.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emu/description.h"
#include "emu/emulator.h"
#include "step_clock.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"
#include "vextrel/system.h"
#include "vextrel/up.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

// What the bring-up's thread did: the steps it began and the time it slept.
struct Interval {
    Clock::time_point start;
    double seconds;
};
std::thread::id bringing_up;
std::vector<std::pair<Clock::time_point, std::string>> step_starts;
std::vector<Interval> sleeps;

int watch(int, const char* format, ...) {
    if (std::this_thread::get_id() != bringing_up) return 0;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const char* step = nullptr;
    if (!upcli::step_boundary(text, &step)) return 0;
    if (!step_starts.empty() && step && step_starts.back().second == step) return 0;
    step_starts.emplace_back(Clock::now(), step ? step : "");
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct StepFigures {
    std::vector<double> total, waits;
};

// Adds one bring-up's time and waits per step to `figures`, in the order the steps came.
void collect(Clock::time_point end, std::vector<std::string>& order,
             std::map<std::string, StepFigures>& figures) {
    for (size_t i = 0; i < step_starts.size(); ++i) {
        const auto& [start, name] = step_starts[i];
        if (name.empty()) continue;
        const Clock::time_point until = i + 1 < step_starts.size() ? step_starts[i + 1].first : end;
        double waits = 0;
        for (const Interval& s : sleeps)
            if (s.start >= start && s.start < until) waits += s.seconds;
        StepFigures& f = figures[name];
        if (f.total.empty() && std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
        f.total.push_back(std::chrono::duration<double>(until - start).count());
        f.waits.push_back(waits);
    }
}

void print(const std::string& example, const std::string& step, const StepFigures& f) {
    std::vector<double> beyond;
    for (size_t i = 0; i < f.total.size(); ++i) beyond.push_back(f.total[i] - f.waits[i]);
    const double total = median(f.total), waits = median(f.waits);
    char ratio[32] = "-";  // a step without waits has no baseline
    if (waits > 0) std::snprintf(ratio, sizeof ratio, "%.3f", total / waits);
    std::printf("%-18s %-32s beyond waits %8.1f ms  (total %8.1f ms, waits %8.1f ms, ratio %s)\n",
                example.c_str(), step.c_str(), median(beyond) * 1e3, total * 1e3, waits * 1e3,
                ratio);
}

// The example's files in a scratch directory (the bring-up's working and installation
// directory), its configuration pointing at `port`.
std::string prepare(const fs::path& example, const fs::path& dir, uint16_t port) {
    fs::remove_all(dir);
    fs::copy(example, dir, fs::copy_options::recursive);
    std::stringstream text;
    text << std::ifstream(example / "system.cfg").rdbuf();
    const std::string file = (dir / "system.cfg").string();
    std::ofstream(file) << std::regex_replace(text.str(), std::regex("port = 53533;"),
                                              "port = " + std::to_string(port) + ";");
    setenv("VEXTREL", dir.c_str(), 1);
    fs::current_path(dir);
    return file;
}

bool bench(const fs::path& example) {
    const std::string name = example.filename().string();
    vemu::Emulator emu(vemu::load_description((example / "emulator.cfg").string()));
    const fs::path home = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("up_bench_" + std::to_string(getpid()));
    const std::string file = prepare(example, dir, emu.start_tcp(0));
    vextrel_handle* h = nullptr;
    int32_t s = vextrel_open(&h, file.c_str());
    std::vector<std::string> order;
    std::map<std::string, StepFigures> figures;
    StepFigures whole;
    for (int run = 0; run < kRuns && s == E_VEXTREL_OK; ++run) {
        step_starts.clear();
        sleeps.clear();
        const Clock::time_point start = Clock::now();
        s = vextrel_system_up(h);
        const Clock::time_point end = Clock::now();
        collect(end, order, figures);
        double waits = 0;
        for (const Interval& i : sleeps) waits += i.seconds;
        whole.total.push_back(std::chrono::duration<double>(end - start).count());
        whole.waits.push_back(waits);
    }
    if (h) vextrel_close(&h);
    fs::current_path(home);
    fs::remove_all(dir);
    if (s != E_VEXTREL_OK) {
        std::fprintf(stderr, "%s: the bring-up failed: %s\n", name.c_str(), vextrel_error_name(s));
        return false;
    }
    for (const std::string& step : order) print(name, step, figures[step]);
    print(name, "whole bring-up", whole);
    return true;
}

// The real sleep, by system call, so that the stand-ins below are not entered again.
int sleep_for_real(clockid_t clock, int flags, const timespec* request, timespec* remain) {
    return syscall(SYS_clock_nanosleep, clock, flags, request, remain) == 0 ? 0 : errno;
}

constexpr long kShortestWaitNs = 10'000'000;

int timed_sleep(clockid_t clock, int flags, const timespec* request, timespec* remain) {
    const bool wait = request->tv_sec > 0 || request->tv_nsec >= kShortestWaitNs;
    if (std::this_thread::get_id() != bringing_up || !wait)
        return sleep_for_real(clock, flags, request, remain);
    const Clock::time_point start = Clock::now();
    const int r = sleep_for_real(clock, flags, request, remain);
    sleeps.push_back({start, std::chrono::duration<double>(Clock::now() - start).count()});
    return r;
}

}  // namespace

// The libraries sleep through these (the C++ library's sleep_for among them); the bring-up's
// thread is timed.
extern "C" int nanosleep(const timespec* request, timespec* remain) {
    const int r = timed_sleep(CLOCK_REALTIME, 0, request, remain);
    if (r == 0) return 0;
    errno = r;
    return -1;
}
extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                               timespec* remain) {
    return timed_sleep(clock, flags, request, remain);
}

int main() {
    bringing_up = std::this_thread::get_id();
    vextrel_set_message_handler(watch);
    std::printf("bring-up per step, median of %d runs; baseline: the waits of the same runs\n",
                kRuns);
    std::vector<fs::path> examples;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(EXAMPLES_DIR) / "up"))
        if (fs::exists(e.path() / "system.cfg")) examples.push_back(e.path());
    std::sort(examples.begin(), examples.end());
    bool ok = true;
    for (const fs::path& example : examples) ok = bench(example) && ok;
    return ok ? 0 : 1;
}
