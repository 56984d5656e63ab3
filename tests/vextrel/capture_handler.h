// A message handler that records every call (level and formatted piece) for the suites.
#ifndef TESTS_VEXTREL_CAPTURE_HANDLER_H
#define TESTS_VEXTREL_CAPTURE_HANDLER_H

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vextrel/log.h"

namespace capture {

inline std::mutex& lock() {
    static std::mutex m;
    return m;
}

inline std::vector<std::pair<int, std::string>>& calls() {
    static std::vector<std::pair<int, std::string>> c;
    return c;
}

inline int handler(int level, const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(lock());
    calls().emplace_back(level, buffer);
    return 0;
}

// All pieces joined, as a terminal would show them.
inline std::string text() {
    std::lock_guard<std::mutex> guard(lock());
    std::string all;
    for (const auto& c : calls()) all += c.second;
    return all;
}

// Installs the capturing handler for the lifetime of a test and restores the default after.
struct Scope {
    Scope() {
        calls().clear();
        vextrel_set_message_handler(handler);
    }
    ~Scope() { vextrel_set_message_handler(vextrel_default_message_handler); }
};

}  // namespace capture

#endif
