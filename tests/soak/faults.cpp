// The fault injector: one knob at a time, at random moments, on the live connection.
#include "faults.h"

#include <chrono>
#include <vector>

namespace soak {
namespace {

// The answer scripted into the lock module once for each request it is to deny.
constexpr uint64_t kLockDenied = 2;

// Picks one of four module addresses with equal chance; the mailbox address is static because a
// reference to it is returned.
const vemu::Addr& random_module(std::mt19937_64& rng) {
    static const vemu::Addr mailbox = {14};
    const vemu::Addr* all[] = {&kUserAddr, &kAxiAddr, &kUpstreamAddr, &mailbox};
    return *all[rng() % 4];
}

// Applies `f`; the delay faults hold their knob for a while (cut short by `stop`).
void apply(Fault f, Rig& rig, StopFlag& stop, std::mt19937_64& rng) {
    vemu::Knobs& k = rig.emu.knobs();
    switch (f) {
        case Fault::garbage:
            // Between 1 and 8 garbage words; the second argument is forced odd.
            k.garbage_before_next_reply(1 + rng() % 8, rng() | 1);
            break;
        case Fault::split:
            k.split_next_reply(static_cast<int>(1 + rng() % 50));
            break;
        case Fault::slow:
            // A delay of 5 to 204 ms, held for 50 to 549 ms or until `stop` is set, then switched
            // off either way.
            k.reply_delay_ms(static_cast<int>(5 + rng() % 200));
            stop.wait_ms(static_cast<unsigned>(50 + rng() % 500));
            k.reply_delay_ms(0);
            break;
        case Fault::late:
            // 1500 ms is past the 1000 ms answer time-out the operations use, so replies in this
            // window arrive after the host gave up; it lasts only 20 to 119 ms.
            k.reply_delay_ms(1500);
            stop.wait_ms(static_cast<unsigned>(20 + rng() % 100));
            k.reply_delay_ms(0);
            break;
        case Fault::error_report:
            // The error report goes out after 0 to 5 further messages, from a random module.
            k.error_report_after(rng() % 6, random_module(rng), "soak: injected module error");
            break;
        case Fault::drop_now:
            k.drop_now();
            break;
        case Fault::drop_after:
            k.drop_after(1 + rng() % 30);
            break;
        case Fault::busy_mailbox:
            // The next 1 to 20 mailbox writes are answered busy.
            rig.mailbox->script_acks(std::vector<uint8_t>(1 + rng() % 20, 1));
            break;
        case Fault::denied_lock: {
            // The module's mutex is held because the lock module takes answers from the same
            // queue; 1 to 3 denials are queued.
            std::lock_guard<std::mutex> lock(rig.parts.lock->mu);
            for (uint64_t i = 0, n = 1 + rng() % 3; i < n; ++i)
                rig.parts.lock->scripted_answers.push_back(kLockDenied);
            break;
        }
    }
}

}  // namespace

// Indexed by the enum value, so the order here must stay that of the Fault declaration.
const char* fault_name(Fault f) {
    static const char* names[kFaults] = {"garbage",    "split",        "slow",
                                         "late",       "error_report", "drop_now",
                                         "drop_after", "busy_mailbox", "denied_lock"};
    return names[static_cast<int>(f)];
}

// Set under the mutex so a waiter testing the predicate cannot miss it; notified after the lock is
// released.
void StopFlag::set() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        set_ = true;
    }
    cv_.notify_all();
}

bool StopFlag::is_set() {
    std::lock_guard<std::mutex> lock(mu_);
    return set_;
}

bool StopFlag::wait_ms(unsigned ms) {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate makes a flag set beforehand return at once and keeps spurious wake-ups from
    // ending the wait early.
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
}

void inject_faults(Rig& rig, StopFlag& stop, uint64_t seed, unsigned gap_ms,
                   std::array<std::atomic<uint64_t>, kFaults>& counts) {
    std::mt19937_64 rng(seed);
    // Waits 0 to 2*gap_ms between faults (always 0 when gap_ms is 0); the loop ends as soon as
    // `stop` is set during a wait.
    while (!stop.wait_ms(static_cast<unsigned>(rng() % (2 * gap_ms + 1)))) {
        auto f = static_cast<Fault>(rng() % kFaults);
        // rig.faults counts every fault of the rig; `counts` splits them by kind.
        ++rig.faults;
        ++counts[static_cast<size_t>(f)];
        apply(f, rig, stop, rng);
    }
    // Only the knobs that stay in force are reset; garbage, split, busy and denied faults are
    // one-shot and left as they are.
    vemu::Knobs& k = rig.emu.knobs();
    k.reply_delay_ms(0);
    k.drop_after(0);
    k.error_report_after(0, kUserAddr, "");
}

}  // namespace soak
