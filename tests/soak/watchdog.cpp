// Hang detection: a slow operation is a failure of the soak, reported before anything else.
#include "watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace soak {

// Steady clock, so deadlines are unaffected by changes to the wall clock.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// thread_ is declared last, so the mutex, flag and slots exist before watch() runs.
Watchdog::Watchdog() : thread_([this] { watch(); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Set under the mutex so the predicate in watch() cannot miss it.
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

Watchdog::Slot& Watchdog::slot() {
    std::lock_guard<std::mutex> lock(mu_);
    // A deque keeps existing elements in place as it grows, so returned references stay valid.
    return slots_.emplace_back();
}

void Watchdog::watch() {
    std::unique_lock<std::mutex> lock(mu_);
    // Wakes every 100 ms; a slot whose deadline is 0 is idle and skipped.
    while (!cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
        int64_t now = now_ms();
        for (const Slot& s : slots_) {
            int64_t deadline = s.deadline_ms.load();
            if (deadline == 0 || now <= deadline) continue;
            std::fprintf(stderr, "soak: HANG: %s did not return within its bound of %lld ms\n",
                         s.what.load(), static_cast<long long>(s.bound_ms.load()));
            std::fflush(stderr);
            std::abort();
        }
    }
}

Guard::Guard(Watchdog::Slot& slot, const char* what, int64_t bound_ms) : slot_(slot) {
    slot_.what = what;
    slot_.bound_ms = bound_ms;
    // The deadline is set last, after the name and bound the watchdog prints.
    slot_.deadline_ms = now_ms() + bound_ms;
}

Guard::~Guard() {
    slot_.deadline_ms = 0;
}

}  // namespace soak
