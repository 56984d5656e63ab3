// Log lines of the hub; a line is written whole, whichever thread writes it.
#include "log.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace hub {
namespace {
void say(const char* level, const char* fmt, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof(text), fmt, args);
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    std::fprintf(stderr, "%02d:%02d:%02d.%03d %s: vextrel_hub: %s\n", local.tm_hour, local.tm_min,
                 local.tm_sec, static_cast<int>(tv.tv_usec / 1000), level, text);
}
}  // namespace

void log_info(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    say("INFO", fmt, args);
    va_end(args);
}

void log_error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    say("ERROR", fmt, args);
    va_end(args);
}
}  // namespace hub
