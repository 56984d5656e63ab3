// Fault injection into one rig's emulator at random moments.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>

#include "rig.h"

namespace soak {

enum class Fault {
    garbage,       // words that are no header before a reply
    split,         // a reply cut inside a word, the halves apart
    slow,          // every reply delayed for a while
    late,          // replies delayed past the host's answer time-out for a moment
    error_report,  // a module error report (command 0x05)
    drop_now,      // the connection closed at once
    drop_after,    // the connection closed after a few messages
    busy_mailbox,  // the mailbox answers busy to the next writes
    denied_lock    // the lock module denies the next requests
};
constexpr int kFaults = 9;
const char* fault_name(Fault f);

// Stops the injectors; any thread.
class StopFlag {
  public:
    void set();
    bool is_set();
    // Sleeps up to `ms`; true when the flag was set meanwhile.
    bool wait_ms(unsigned ms);

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Injects faults into `rig` every 0..2*gap_ms until `stop`, counting each kind in `counts`;
// then takes back the standing knobs (delays, pending drops and error reports).
void inject_faults(Rig& rig, StopFlag& stop, uint64_t seed, unsigned gap_ms,
                   std::array<std::atomic<uint64_t>, kFaults>& counts);

}  // namespace soak
