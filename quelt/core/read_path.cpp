// Readers of answers: each waits at its own address, reading the link itself while nobody else
// does, or until whoever reads hands it its answer.
#include <algorithm>
#include <chrono>
#include <cstring>

// Every line of the read path speaks as the read operation, whichever helper prints it.
#define QLOG_FUNCTION "quelt_read_timeout"

#include "core/answers_internal.h"
#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "core/reader_internal.h"
#include "core/receive_internal.h"
#include "core/trace.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace quelt::answers {
namespace {
quelt_status thread_failure(quelt_domain* d) {
    quelt_status s = d->thread_status.load();
    if (s != E_QUELT_OK)
        QLOG_ERROR("backend read thread failed with error %s\n", quelt_status_name(s));
    return s;
}

}  // namespace

// What a reader gets once the receive path has ended and no answer is held for it: the link's
// failure, or an internal error when the domain is closing. Unlocks.
quelt_status stopped_status(quelt_domain* d, Lock& lock) {
    lock.unlock();
    quelt_status t = thread_failure(d);
    return t != E_QUELT_OK ? t : E_QUELT_INTERNAL_ERROR;
}

namespace {
uint32_t words_of(const Dest& to, uint32_t word_count) {
    if (to.header == nullptr || word_count == 0) return 0;
    const size_t payload = std::min<size_t>(word_count - 1u, to.payload_bytes / sizeof(quelt_msg));
    return static_cast<uint32_t>(1 + payload);
}
}  // namespace

// A payload read elsewhere shows its header only.
void log_copied(const Dest& to, uint32_t word_count) {
    if (!(quelt::debug_flags() & QUELT_DEBUG_CORE)) return;  // every line below is such a line
    const quelt_msg* buffer = to.header;
    QLOG_INFO(QUELT_DEBUG_CORE, "leave_mutex\n");
    QLOG_INFO(QUELT_DEBUG_CORE, "... finished to read message (E_QUELT_OK)\n");
    if (buffer == nullptr) return;
    uint32_t n = words_of(to, word_count);
    if (to.payload != buffer + 1) n = n > 0 ? 1 : 0;
    // Encryption-module answers carry init_key: only their header is shown.
    const bool withhold = n > 0 && quelt_header_get_cmd(buffer) == QUELT_CMD_ENCRYPTION;
    for (uint32_t i = 0; i < (withhold ? 1 : n); ++i)
        QLOG_INFO(QUELT_DEBUG_CORE, "word[%3d]: 0x%016llx\n", i,
                  static_cast<unsigned long long>(buffer[i]));
}

// Copies a held answer out with the lock released, then returns its entry.
quelt_status take_held(Router* r, Lock& lock, Entry* e, const Dest& to) {
    lock.unlock();
    copy_out(to, e->words.data(), e->word_count);
    const uint32_t n = e->word_count;
    quelt::trace::rx_message(quelt::trace::Rx::read, e->source, e->words.data(), n);
    lock.lock();
    release(r, e);
    lock.unlock();
    log_copied(to, n);
    return E_QUELT_OK;
}

void remove_waiter(Slot* s, Waiter* w) {
    Waiter* prev = nullptr;
    for (Waiter* it = s->first_waiter; it != nullptr; prev = it, it = it->next) {
        if (it != w) continue;
        (prev ? prev->next : s->first_waiter) = w->next;
        if (s->last_waiter == w) s->last_waiter = prev;
        return;
    }
}

// Waits for the answer: reads the link itself while nobody else does (when its bound allows),
// else sleeps until the one who reads hands the answer over.
Woken wait_or_lead(quelt_domain* d, Router* r, Lock& lock, Waiter& w, uint32_t timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = timeout_ms != 0;
    // The clock is read once per exchange here: a reader without a bound never reads it, and
    // the deadline just set cannot have passed on the first pass.
    const auto deadline =
        bounded ? Clock::now() + std::chrono::milliseconds(timeout_ms) : Clock::time_point::max();
    for (bool first = true;; first = false) {
        if (w.delivered.load(std::memory_order_acquire)) return Woken::answer;
        if (r->stopped) return Woken::stopped;
        if (w.can_lead) {
            if (bounded && !first && Clock::now() >= deadline) return Woken::timeout;
            // A message left for the receive thread goes first: nobody else reads past it.
            if (r->lead == Lead::none && !r->pending) {
                r->lead = Lead::reader;
                quelt::receive::lead_for(d, lock, w, deadline, bounded);
                continue;
            }
        } else if (r->lead == Lead::none) {
            r->thread_wake.notify_one();
        }
        w.sleeping = true;
        const bool timed_out = !bounded
                                   ? (w.wake.wait(lock), false)
                                   : w.wake.wait_for(lock, std::chrono::milliseconds(timeout_ms)) ==
                                         std::cv_status::timeout;
        w.sleeping = false;
        if (timed_out && !w.delivered.load(std::memory_order_acquire)) return Woken::timeout;
    }
}

// A reader of an announced answer that gives up leaves a mark, so the answer is dropped when it
// comes instead of being taken for the next one. When a mark of an earlier reader took an answer
// during the wait, that answer may have been this reader's own (the earlier one never came): no
// new mark then, so a lost answer costs one exchange and not every later one.
quelt_status give_up(Slot* s, Waiter& w, bool expected, Woken why, uint64_t drops_before,
                     uint32_t timeout_ms) {
    remove_waiter(s, &w);
    if (why == Woken::stopped) return E_QUELT_OK;  // the caller reports the thread's status
    if (expected && s->expected > 0) {
        --s->expected;
        if (s->drops == drops_before) mark_given_up(s, 1, timeout_ms);
    }
    return E_QUELT_TIMEOUT;
}

}  // namespace quelt::answers

namespace {
using namespace quelt::answers;

Dest into_buffer(quelt_msg* buffer, uint16_t max_words) {
    Dest to;
    if (max_words == 0) return to;
    to.header = buffer;
    to.payload = buffer + 1;
    to.payload_bytes = size_t{max_words - 1u} * sizeof(quelt_msg);
    return to;
}

quelt_status read_answer(quelt_domain* d, const quelt_addr_t* addr, const Dest& to,
                         uint32_t timeout_ms, bool expected) {
    QLOG_INFO(QUELT_DEBUG_CORE,
              "called for reading a maximum of %d data words from quelt instance '%s') ...\n",
              static_cast<int>(to.header ? 1 + to.payload_bytes / sizeof(quelt_msg) : 0),
              quelt_addr_to_string(addr));
    Router* r = d->answers;
    QLOG_INFO(QUELT_DEBUG_CORE, "enter_mutex\n");
    Lock lock(r->lock);
    Slot* s = slot_for(r, addr);
    if (s == nullptr) return E_QUELT_OUT_OF_MEM;
    QLOG_INFO(QUELT_DEBUG_CORE, "quelt_decoded_message_fifo_get_ptr_to_valid_msg_timeout\n");
    // Answers that came before the link failed are still handed out, in order; only once they
    // are all taken does a reader get the link's status.
    if (Entry* e = pop(r, s)) return take_held(r, lock, e, to);
    if (r->stopped) return stopped_status(d, lock);
    const uint64_t drops_before = s->drops;
    Waiter w;
    w.to = to;
    w.can_lead = timeout_ms == 0 || timeout_ms >= kLeadMinMs;
    (s->last_waiter ? s->last_waiter->next : s->first_waiter) = &w;
    s->last_waiter = &w;
    if (!w.can_lead) ++r->followers;
    const Woken why = wait_or_lead(d, r, lock, w, timeout_ms);
    if (!w.can_lead) --r->followers;
    if (why == Woken::answer) {
        lock.unlock();
        log_copied(to, w.word_count);
        return E_QUELT_OK;
    }
    quelt_status s2 = give_up(s, w, expected, why, drops_before, timeout_ms);
    if (why == Woken::stopped) {
        // The answer may have come just before the link failed, while this reader slept.
        if (Entry* e = pop(r, s)) return take_held(r, lock, e, to);
        return stopped_status(d, lock);
    }
    lock.unlock();
    QLOG_INFO(QUELT_DEBUG_CORE, "leave_mutex\n");
    QLOG_ERROR("failed to get the next valid fifo pointer %s\n", quelt_status_name(s2));
    return s2;
}
}  // namespace

namespace quelt {
quelt_status read_expected(quelt_domain* d, const quelt_addr_t* addr, quelt_msg* buffer,
                           uint16_t max_words, uint32_t timeout_ms) {
    return read_answer(d, addr, into_buffer(buffer, max_words), timeout_ms, true);
}

quelt_status read_expected_payload(quelt_domain* d, const quelt_addr_t* addr, quelt_msg* header,
                                   void* payload, size_t bytes, uint32_t timeout_ms) {
    Dest to;
    to.header = header;
    to.payload = payload;
    to.payload_bytes = bytes;
    to.zero_rest = true;
    return read_answer(d, addr, to, timeout_ms, true);
}
}  // namespace quelt

extern "C" {

quelt_status quelt_read_timeout(quelt_domain* d, const quelt_addr_t* addr, quelt_msg* buffer,
                                uint16_t max_words, uint32_t timeout_ms) {
    return read_answer(d, addr, into_buffer(buffer, max_words), timeout_ms, false);
}

quelt_status quelt_read(quelt_domain* d, const quelt_addr_t* addr, quelt_msg* buffer,
                        uint16_t max_words) {
    return read_answer(d, addr, into_buffer(buffer, max_words), 0, false);
}

uint64_t quelt_domain_dropped_answers(quelt_domain* d) {
    return d->answers ? d->answers->dropped.load() : 0;
}
}
