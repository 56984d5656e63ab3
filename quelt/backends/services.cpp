// Time stamp, pause and system error text shared by the link backends.
#include "backends/services.h"

#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "quelt/backend.h"
#include "quelt/status.h"

namespace {
// One buffer per thread, so concurrent callers do not overwrite each other's text.
thread_local char t_error_text[1024];
}

namespace quelt {
const char* system_error_text(int code) {
    // The GNU strerror_r may return its own static text instead of filling this buffer, so callers
    // get that pointer rather than the buffer.
    const char* text = strerror_r(code, t_error_text, sizeof(t_error_text));
    return text;
}
}  // namespace quelt

extern "C" {

quelt_status quelt_backend_generic_timestamp(quelt_domain*, char* buffer) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // buffer must hold 13 bytes: "HH:MM:SS.mmm" is 12 characters plus the NUL, for instance
    // 09:05:07.042.
    std::snprintf(buffer, 13, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    return E_QUELT_OK;
}

quelt_status quelt_backend_generic_usleep(quelt_domain*, uint32_t microseconds) {
    if (microseconds == 0) {
        std::this_thread::yield();
        return E_QUELT_OK;
    }
    // Truncates to whole milliseconds with a floor of one: 2,500 µs sleeps 2 ms and 400 µs sleeps
    // 1 ms.
    uint32_t ms = microseconds / 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms == 0 ? 1 : ms));
    return E_QUELT_OK;
}
}
