/*
 * Counts every library message through an installed handler, keeps it in a thread_local string
 * while that thread has asked for its lines, and copies it to stderr in verbose mode. The count
 * and the verbose flag are atomics shared by all threads.
 */
#include "messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "vextrel/log.h"

namespace soak {
namespace {

std::atomic<bool> g_verbose{false};
std::atomic<uint64_t> g_messages{0};
thread_local bool t_keep = false;
thread_local std::string t_lines;

int on_message(int, const char* format, ...) {
    ++g_messages;
    va_list args;
    va_start(args, format);
    int n = 0;
    if (t_keep) {
        // A kept line longer than 1023 characters is cut off.
        char line[1024];
        va_list copy;
        // A copy is formatted here because `args` is still needed by vfprintf below.
        va_copy(copy, args);
        n = std::vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        t_lines += line;
    }
    if (g_verbose) n = std::vfprintf(stderr, format, args);
    va_end(args);
    return n;
}

}  // namespace

void tap_messages(bool verbose) {
    g_verbose = verbose;
    vextrel_set_message_handler(on_message);
}

uint64_t message_count() {
    return g_messages.load();
}

void keep_thread_messages() {
    t_keep = true;
    t_lines.clear();
}

const std::string& thread_messages() {
    return t_lines;
}

}  // namespace soak
