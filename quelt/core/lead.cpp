// A reader's turn at the link: it reads and deframes for everyone while it waits for its own
// answer, so the answer reaches it without a hand-over from the receive thread.

#include "core/domain_internal.h"
#include "core/receive_internal.h"
#include "quelt/status.h"

namespace quelt::receive {

namespace {
thread_local bool t_reading_for_answer = false;
thread_local bool t_lock_carried = false;

// After a step: the router lock again, which the step kept if it delivered a message.
void relock(std::unique_lock<std::mutex>& lock) {
    if (!t_lock_carried) {
        lock.lock();
        return;
    }
    t_lock_carried = false;
    lock = std::unique_lock<std::mutex>(*lock.mutex(), std::adopt_lock);
}
}  // namespace

bool reading_for_answer() {
    return t_reading_for_answer;
}

ReadingForAnswer::ReadingForAnswer() {
    t_reading_for_answer = true;
}

ReadingForAnswer::~ReadingForAnswer() {
    t_reading_for_answer = false;
}

void carry_lock(std::unique_lock<std::mutex>& lock) {
    lock.release();
    t_lock_carried = true;
}

void pass_lead(answers::Router* r) {
    // A deferred message needs the receive thread first; then another reader that may lead takes
    // over; readers that may not lead need the receive thread too.
    if (r->pending) {
        r->thread_wake.notify_one();
        return;
    }
    for (answers::Slot* s : r->slots)
        for (answers::Waiter* w = s->first_waiter; w != nullptr; w = w->next)
            if (w->can_lead && w->sleeping) {
                w->wake.notify_one();
                return;
            }
    if (r->followers > 0) r->thread_wake.notify_one();
}

void lead_for(quelt_domain* d, std::unique_lock<std::mutex>& lock, answers::Waiter& w,
              std::chrono::steady_clock::time_point deadline, bool bounded) {
    answers::Router* r = d->answers;
    quelt_status s = E_QUELT_OK;
    // The caller has just looked at the deadline: the clock is read again only after a step that
    // did not bring this reader's answer.
    for (bool stepped = false;
         !w.delivered.load(std::memory_order_acquire) && !r->stopped && !r->pending &&
         !(stepped && bounded && std::chrono::steady_clock::now() >= deadline);
         stepped = true) {
        lock.unlock();
        {
            const ReadingForAnswer leading;
            s = step(d);
        }
        relock(lock);
        if (s != E_QUELT_OK && s != kIdle) break;
    }
    r->lead = answers::Lead::none;
    r->released_at = std::chrono::steady_clock::now();
    if (s == E_QUELT_OK || s == kIdle || s == kStopRequested) {
        pass_lead(r);
        return;
    }
    lock.unlock();
    stop_with(d, s);
    lock.lock();
}

}  // namespace quelt::receive
