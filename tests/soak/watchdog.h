// The soak's hang detector: every operation runs under a guard with a time bound; a thread of
// its own aborts the process with a message naming the operation when a bound passes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace soak {

class Watchdog {
  public:
    // One per thread that runs guarded operations.
    struct Slot {
        std::atomic<int64_t> deadline_ms{0};  // steady clock; 0: nothing running
        std::atomic<const char*> what{""};
        std::atomic<int64_t> bound_ms{0};
    };
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // A slot that lives as long as the watchdog. Any thread.
    Slot& slot();

  private:
    void watch();
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::deque<Slot> slots_;  // guarded by mu_ (growth only; elements never move)
    std::thread thread_;
};

// Arms `slot` for one operation of at most `bound_ms`; disarms it when it goes out of scope.
class Guard {
  public:
    Guard(Watchdog::Slot& slot, const char* what, int64_t bound_ms);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    Watchdog::Slot& slot_;
};

int64_t now_ms();

}  // namespace soak
