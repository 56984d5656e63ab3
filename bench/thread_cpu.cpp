// Per-thread CPU time from the clocks of the calling thread and the process and, for the
// library's receive threads, from /proc/self/task (nanoseconds in "schedstat").
#include "thread_cpu.h"

#include <dirent.h>

#include <ctime>
#include <fstream>
#include <string>

namespace {

double clock_seconds(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// CPU seconds of the threads of this process named `name`.
double named_threads_seconds(const std::string& name) {
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        if (comm != name) continue;
        double ns = 0;
        std::ifstream(task + "/schedstat") >> ns;
        total += ns / 1e9;
    }
    closedir(dir);
    return total;
}
}  // namespace

namespace bench {

double thread_cpu_seconds() {
    return clock_seconds(CLOCK_THREAD_CPUTIME_ID);
}

CpuSplit cpu_split() {
    const double host = thread_cpu_seconds() + named_threads_seconds("quelt_rx");
    return {host, clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - host};
}

}  // namespace bench
