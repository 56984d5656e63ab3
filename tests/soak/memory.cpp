/*
 * Reports the process's resident set size from the VmRSS line of /proc/self/status and the heap in
 * use from glibc's mallinfo2, both in KiB.
 */
#include "memory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace soak {

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            break;
        }
        status.ignore(4096, '\n');
    }
    return value;
}

size_t heap_kib() {
    return mallinfo2().uordblks / 1024;
}

}  // namespace soak
