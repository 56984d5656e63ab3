// Captures the transport's messages for tests that check what the library says.
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H
#define TESTS_SUPPORT_LOG_CAPTURE_H

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "quelt/log.h"

namespace testsupport {

// One handled message: its level and the formatted text.
struct CapturedLine {
    int level;
    std::string text;
};

// Function-local statics shared by every LogCapture and the handler, which, as a plain function
// pointer, has no other way to reach them.
inline std::mutex& capture_lock() {
    static std::mutex m;
    return m;
}
inline std::vector<CapturedLine>& captured() {
    static std::vector<CapturedLine> lines;
    return lines;
}

// Formats before locking; anything longer than 4095 characters is truncated by vsnprintf.
inline int capture_handler(int level, const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(capture_lock());
    captured().push_back({level, buffer});
    return 0;
}

// Installs the capturing handler for its lifetime and restores the default afterwards.
class LogCapture {
  public:
    LogCapture() {
        clear();
        // Old lines are cleared before the handler goes in, so only this capture's messages are
        // seen.
        quelt_set_message_handler(capture_handler);
    }
    ~LogCapture() { quelt_set_message_handler(nullptr); }
    void clear() {
        std::lock_guard<std::mutex> lock(capture_lock());
        captured().clear();
    }
    std::vector<CapturedLine> lines() const {
        std::lock_guard<std::mutex> lock(capture_lock());
        return captured();
    }
    // Counts matching lines, not occurrences: a line containing the needle twice counts once.
    size_t count_containing(const std::string& needle) const {
        size_t n = 0;
        for (const auto& line : lines())
            if (line.text.find(needle) != std::string::npos) ++n;
        return n;
    }
};

}  // namespace testsupport

#endif
