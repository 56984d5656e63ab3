// The hub's log lines on standard error, one per event, with the time of day.
#ifndef HUB_LOG_H
#define HUB_LOG_H

namespace hub {
void log_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}  // namespace hub

#endif
