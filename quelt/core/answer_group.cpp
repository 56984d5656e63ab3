// Answers of one batch waited for together: each has its reader in line before the requests go
// out, so whoever reads the link copies each answer straight to where the caller wants it, and
// the caller takes them one after another without a wait of its own for those already in.
#include <new>

#include "core/answers.h"
#include "core/answers_internal.h"
#include "core/domain_internal.h"
#include "core/hub_hooks.h"
#include "core/reader_internal.h"
#include "quelt/status.h"

namespace quelt {
using namespace answers;

AnswerGroup::AnswerGroup(quelt_domain* d, const quelt_addr_t* addr, const Dest* to, uint32_t count)
    : d_(d), addr_(addr), count_(count), waiters_(new (std::nothrow) Waiter[count]) {
    if (waiters_ == nullptr) return;
    // A hub routes the shared link's answers by what each program announces.
    hub::announce(d, addr, count);
    Router* r = d->answers;
    std::lock_guard<std::mutex> lock(r->lock);
    Slot* s = slot_for(r, addr);
    if (s == nullptr) {
        delete[] waiters_;
        waiters_ = nullptr;
        return;
    }
    drop_unclaimed(r, s);  // older than the requests of this group
    s->expected += count;
    for (uint32_t i = 0; i < count; ++i) {
        Waiter& w = waiters_[i];
        w.to = to[i];
        (s->last_waiter ? s->last_waiter->next : s->first_waiter) = &w;
        s->last_waiter = &w;
    }
}

AnswerGroup::~AnswerGroup() {
    if (waiters_ == nullptr) return;
    {
        Router* r = d_->answers;
        std::lock_guard<std::mutex> lock(r->lock);
        Slot* s = find_slot(r, addr_);
        uint32_t missing = 0;
        for (uint32_t i = next_; i < count_; ++i) {
            if (waiters_[i].delivered.load(std::memory_order_acquire)) continue;
            remove_waiter(s, &waiters_[i]);
            ++missing;
        }
        if (missing > 0) forget(r, s, missing);
    }
    delete[] waiters_;
}

quelt_status AnswerGroup::wait(uint32_t i, uint32_t timeout_ms) {
    Router* r = d_->answers;
    Lock lock(r->lock);
    Slot* s = find_slot(r, addr_);
    Waiter& w = waiters_[i];
    next_ = i + 1;
    Woken why = Woken::answer;
    const uint64_t drops_before = s->drops;
    if (!w.delivered.load(std::memory_order_acquire)) {
        w.can_lead = timeout_ms == 0 || timeout_ms >= kLeadMinMs;
        if (!w.can_lead) ++r->followers;
        why = wait_or_lead(d_, r, lock, w, timeout_ms);
        if (!w.can_lead) --r->followers;
    }
    if (why == Woken::answer) {
        lock.unlock();
        log_copied(w.to, w.word_count);
        return E_QUELT_OK;
    }
    const quelt_status st = give_up(s, w, true, why, drops_before, timeout_ms);
    if (why == Woken::stopped) return stopped_status(d_, lock);
    return st;
}

uint32_t AnswerGroup::word_count(uint32_t i) const {
    return waiters_[i].word_count;
}

}  // namespace quelt
