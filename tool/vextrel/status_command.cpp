// vextrel status: the health of the system (quantities, flags, problems) as tables, as JSON or
// as JSON lines appended to a log, once or every few seconds until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "arguments.h"
#include "cli_system.h"
#include "commands.h"
#include "exit_status.h"
#include "status_table.h"
#include "vextrel/errors.h"
#include "vextrel/health.h"

namespace vcli {
namespace {

// An empty log means no log file, and watch 0 means a single sample.
struct StatusOptions {
    std::string config;
    bool json = false;
    double watch = 0;  // seconds between samples; 0: one sample
    std::string log;
};

void usage() {
    std::printf(
        "Usage: vextrel status CONFIG_FILE [--json] [--watch SECONDS] [--log FILE.jsonl]\n"
        "Reads the status reports of every motherboard and FPGA module: voltages, currents and\n"
        "temperatures with their limits, the status flags, module family and power state.\n\n"
        "  --json            one JSON object per sample instead of the tables (messages on\n"
        "                    stderr)\n"
        "  --watch SECONDS   sample again every SECONDS until SIGINT or SIGTERM\n"
        "  --log FILE        append each sample to FILE as one JSON line\n"
        "  --help            this text\n\n"
        "Problems (a power fail or over-temperature flag set, a value outside its limits) are\n"
        "listed, each naming its rail or sensor, on stdout and stderr.\n"
        "Exit status: 0 when the last sample shows no problem; 2 for a malformed command line;\n"
        "else the low byte of the failing status: E_VEXTREL_POWER_FAIL when a power fail is\n"
        "among the problems, E_VEXTREL_VOLTAGE_OUT_OF_RANGE for the other problems, or the\n"
        "status of a report that could not be read.\n");
}

// parse_arguments has already printed its complaint when it fails. Help is returned before the
// operand check, so "status --help" needs no configuration file.
bool parse(int argc, char** argv, StatusOptions& o, bool& help) {
    Arguments a;
    if (!parse_arguments(argc, argv, {"--json"}, {"--watch", "--log"}, a)) return false;
    help = a.has("--help");
    if (help) return true;
    if (a.operands.size() != 1) {
        std::fprintf(stderr, "vextrel status: one configuration file, please (see --help)\n");
        return false;
    }
    o.config = a.operands[0];
    o.json = a.has("--json");
    if (a.values.count("--log")) o.log = a.values["--log"];
    if (a.values.count("--watch")) {
        const std::string& text = a.values["--watch"];
        char* end = nullptr;
        o.watch = std::strtod(text.c_str(), &end);
        // strtod takes fractions ("2.5" is 2.5 seconds). Empty text, trailing text ("5s"), nan or
        // inf, zero or less, and more than 86400 (one day) are refused.
        if (text.empty() || *end || !std::isfinite(o.watch) || o.watch <= 0 || o.watch > 86400) {
            std::fprintf(stderr,
                         "vextrel status: --watch takes seconds above 0, at most 86400, not "
                         "'%s'\n",
                         text.c_str());
            return false;
        }
    }
    return true;
}

// Waits `seconds` for SIGINT or SIGTERM (blocked by the caller); true when one came.
bool stop_signal_within(const sigset_t& stops, double seconds) {
    timespec left;
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += left.tv_sec;
    until.tv_nsec += left.tv_nsec;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    for (;;) {
        // A pending SIGINT or SIGTERM is taken by sigtimedwait and returns its number, so it ends
        // the wait instead of the process. A timeout gives EAGAIN, and another signal gives EINTR,
        // which starts the loop again with the remaining time.
        if (sigtimedwait(&stops, nullptr, &left) > 0) return true;
        if (errno != EINTR) return false;  // EAGAIN: the time is up
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double rest = static_cast<double>(until.tv_sec - now.tv_sec) +
                            static_cast<double>(until.tv_nsec - now.tv_nsec) / 1e9;
        if (rest <= 0) return false;
        left.tv_sec = static_cast<time_t>(rest);
        left.tv_nsec = static_cast<long>((rest - static_cast<double>(left.tv_sec)) * 1e9);
    }
}

// One sample: read, show, log. The health status of the sample, or the failing read's.
int32_t sample(vextrel_handle* system, const StatusOptions& o, std::FILE* log) {
    vextrel_health* health = nullptr;
    const int32_t s = vextrel_health_read(system, &health);
    // A failed read prints nothing for the sample and returns the reported status.
    if (s != E_VEXTREL_OK) return report("status", s);
    size_t size = 0;
    vextrel_health_json(health, nullptr, 0, &size);
    std::vector<char> json(size);
    vextrel_health_json(health, json.data(), json.size(), nullptr);
    if (o.json) {
        std::printf("%s\n", json.data());
    } else {
        print_health_table(stdout, health);
    }
    std::fflush(stdout);
    if (log) {
        std::fprintf(log, "%s\n", json.data());
        std::fflush(log);
    }
    for (uint32_t i = 0; i < vextrel_health_problem_count(health); ++i)
        std::fprintf(stderr, "vextrel status: %s\n", vextrel_health_problem_at(health, i));
    const int32_t status = vextrel_health_status(health);
    vextrel_health_free(health);
    return status;
}

int run(const StatusOptions& o) {
    std::FILE* log = nullptr;
    // The log is opened in append mode before the system, and a file that cannot be opened ends
    // the run with E_VEXTREL_FILE_MISSING's exit code.
    if (!o.log.empty() && !(log = std::fopen(o.log.c_str(), "a"))) {
        std::fprintf(stderr, "vextrel status: cannot append to '%s': %s\n", o.log.c_str(),
                     std::strerror(errno));
        return exit_code(E_VEXTREL_FILE_MISSING);
    }
    // Blocked before the open starts the library's threads, so the stop signals reach only the
    // wait below.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Signals are blocked only when watching; a single sample keeps the default action, so Ctrl-C
    // still ends it at once.
    if (o.watch > 0) pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    messages_to(o.json ? stderr : stdout);
    vextrel_handle* system = nullptr;
    int32_t s = open_scanned("status", o.config, &system);
    if (s == E_VEXTREL_OK) {
        for (;;) {
            s = sample(system, o, log);
            // POWER_FAIL and VOLTAGE_OUT_OF_RANGE are problems the sample found, not read
            // failures, so watching goes on. Any other failure ends the loop, and the exit status
            // is that of the last sample.
            const bool read_failed = s != E_VEXTREL_OK && s != E_VEXTREL_POWER_FAIL &&
                                     s != E_VEXTREL_VOLTAGE_OUT_OF_RANGE;
            // Without --watch, the loop stops after one sample; with it, it stops when SIGINT or
            // SIGTERM arrives during the wait.
            if (o.watch <= 0 || read_failed || stop_signal_within(stops, o.watch)) break;
        }
        s = close_system(&system, s);
    }
    // The log is closed after the system, on every path where it was opened.
    if (log) std::fclose(log);
    return exit_code(s);
}

}  // namespace

int status_command(int argc, char** argv) {
    StatusOptions o;
    bool help = false;
    if (!parse(argc, argv, o, help)) return kUsage;
    if (help) {
        usage();
        return 0;
    }
    return run(o);
}

}  // namespace vcli
