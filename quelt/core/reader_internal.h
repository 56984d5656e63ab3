// The steps of waiting for an answer, shared by the single reader (read_path.cpp) and by a group
// of answers waited for together (answer_group.cpp). All run with the router's lock held unless
// they say otherwise.
#ifndef QUELT_CORE_READER_INTERNAL_H
#define QUELT_CORE_READER_INTERNAL_H

#include <mutex>

#include "core/answers.h"

namespace quelt::answers {
using Lock = std::unique_lock<std::mutex>;

// Readers with a bound this short wait for the receive thread rather than read the link
// themselves: a backend read may take up to 250 ms to return when nothing comes.
constexpr uint32_t kLeadMinMs = 1000;

enum class Woken { answer, timeout, stopped };

// What a reader gets once the receive path has ended and no answer is held for it: the link's
// failure, or an internal error when the domain is closing. Unlocks.
quelt_status stopped_status(quelt_domain* d, Lock& lock);
// Copies a held answer out with the lock released, then returns its entry. Unlocks.
quelt_status take_held(Router* r, Lock& lock, Entry* e, const Dest& to);
// The debug lines of an answer copied to `to` (`word_count` words arrived). Lock not held.
void log_copied(const Dest& to, uint32_t word_count);
void remove_waiter(Slot* s, Waiter* w);
// Waits for the answer of `w`: reads the link itself while nobody else does (when its bound
// allows), else sleeps until the one who reads hands the answer over.
Woken wait_or_lead(quelt_domain* d, Router* r, Lock& lock, Waiter& w, uint32_t timeout_ms);
// Takes `w` off its slot after a wait that brought no answer; E_QUELT_TIMEOUT after a time-out,
// leaving a mark for an announced answer (`expected`).
quelt_status give_up(Slot* s, Waiter& w, bool expected, Woken why, uint64_t drops_before,
                     uint32_t timeout_ms);
}  // namespace quelt::answers

#endif
