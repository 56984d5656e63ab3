// One step of the receive path, taken by the receive thread or by a reader that leads.
#ifndef QUELT_CORE_RECEIVE_INTERNAL_H
#define QUELT_CORE_RECEIVE_INTERNAL_H

#include "core/answers.h"
#include "quelt/domain.h"

namespace quelt::receive {
// Outcomes of a step besides E_QUELT_OK and the failures that stop the receive path.
constexpr quelt_status kStopRequested = -1;  // the close asked the thread to end
constexpr quelt_status kIdle = -2;           // the backend delivered nothing this time

// Reads one message from the backend (or nothing) and hands it on. Only the lead reads.
quelt_status step(quelt_domain* d);
// Ends the receive path with status `s`: readers, present and future, get it.
void stop_with(quelt_domain* d, quelt_status s);
// With the router lock held and the lead just given up: wakes the one that should read next.
void pass_lead(answers::Router* r);
// A reader's turn at the link: steps until its answer came, the time ran out or the receive
// path ended. Entered and left with the router lock held and the lead taken.
void lead_for(quelt_domain* d, std::unique_lock<std::mutex>& lock, answers::Waiter& w,
              std::chrono::steady_clock::time_point deadline, bool bounded);
// True on a reader's thread while it leads: its backend read may sleep in the link's own
// receive rather than beside the wake-up descriptor (it ends within the link's read time-out).
bool reading_for_answer();
// On a reader's thread while it leads: keeps the router lock that `lock` holds past the end of
// the step that delivered a message (nothing in the step waits after a delivery), so the reader
// does not release and take it again. lead_for adopts it when the step returns.
void carry_lock(std::unique_lock<std::mutex>& lock);
// Marks the calling thread as a reader that leads for the life of the object (its reads of the
// link then behave as a leading reader's do).
class ReadingForAnswer {
  public:
    ReadingForAnswer();
    ~ReadingForAnswer();
    ReadingForAnswer(const ReadingForAnswer&) = delete;
    ReadingForAnswer& operator=(const ReadingForAnswer&) = delete;
};
}  // namespace quelt::receive

#endif
