// The receive side of the answer router: slots per address, held answers and their memory.
// The receive thread delivers; the reader threads only drop what their exchange makes stale.
#define QLOG_FUNCTION "quelt_backend_read_thread"

#include "core/answers.h"

#include <algorithm>
#include <cstring>

#include "core/answers_internal.h"
#include "core/domain_internal.h"
#include "core/hub_hooks.h"
#include "core/log_internal.h"
#include "core/receive_internal.h"
#include "core/trace.h"
#include "quelt/identify.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace quelt::answers {
namespace {
// Entries kept for reuse; held answers beyond this many are freed once read.
constexpr size_t kSpareEntries = 8;

// Addresses are a depth byte and a few ports: a loop beats a call to memcmp.
bool same(const quelt_addr_t* a, const quelt_addr_t* b) {
    if (a[0] != b[0]) return false;
    for (unsigned i = 1; i <= a[0]; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

void unlink_unclaimed(Router* r, Entry* e) {
    (e->older ? e->older->newer : r->oldest_unclaimed) = e->newer;
    (e->newer ? e->newer->older : r->newest_unclaimed) = e->older;
    e->older = e->newer = nullptr;
    r->unclaimed_words -= e->word_count;
    --r->unclaimed_entries;
}

Entry* take_spare(Router* r) {
    if (r->free_entries.empty()) return new (std::nothrow) Entry();
    Entry* e = r->free_entries.back();
    r->free_entries.pop_back();
    return e;
}

// Fills an entry from a received message; false when its buffer cannot grow.
bool fill(Entry* e, const quelt_addr_t* source, const quelt_msg* msg, uint32_t n) {
    if (e->words.size() < n) {
        try {
            e->words.resize(n);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    quelt_addr_copy(e->source, source);
    e->word_count = n;
    std::memcpy(e->words.data(), msg, n * sizeof(quelt_msg));
    return true;
}

void append(Slot* s, Entry* e) {
    e->next = nullptr;
    (s->tail ? s->tail->next : s->head) = e;
    s->tail = e;
}

// Drops the oldest unclaimed answers until `words` more fit the held budget.
void make_room(Router* r, uint64_t words) {
    while (r->oldest_unclaimed && (r->unclaimed_words + words > kUnclaimedWords ||
                                   r->unclaimed_entries >= kUnclaimedEntries)) {
        Entry* e = r->oldest_unclaimed;
        Slot* s = find_slot(r, e->source);
        unlink_entry(s, e);
        drop_line(e, "nobody asked for it");
        ++r->dropped;
        release(r, e);
    }
}

void hand_to_waiter(Slot* s, Waiter* w, const quelt_msg* msg, uint32_t n) {
    s->first_waiter = w->next;
    if (s->first_waiter == nullptr) s->last_waiter = nullptr;
    copy_out(w->to, msg, n);
    w->word_count = n;
    const bool sleeping = w->sleeping;
    // The reader may return as soon as it sees `delivered`: the record is not touched after it
    // unless the reader sleeps, and a sleeping reader needs the lock held here to return.
    w->delivered.store(true, std::memory_order_release);
    if (sleeping) w->wake.notify_one();
}

quelt_status hold(Router* r, Slot* s, const quelt_addr_t* source, const quelt_msg* msg, uint32_t n,
                  bool expected) {
    if (!expected) make_room(r, n);
    Entry* e = take_spare(r);
    if (e == nullptr || !fill(e, source, msg, n)) {
        delete e;
        QLOG_ERROR("failed to get the next free fifo pointer %s\n",
                   quelt_status_name(E_QUELT_OUT_OF_MEM));
        return E_QUELT_OUT_OF_MEM;
    }
    e->expected = expected;
    append(s, e);
    if (!expected) {
        e->older = r->newest_unclaimed;
        (r->newest_unclaimed ? r->newest_unclaimed->newer : r->oldest_unclaimed) = e;
        r->newest_unclaimed = e;
        r->unclaimed_words += n;
        ++r->unclaimed_entries;
    }
    return E_QUELT_OK;
}
}  // namespace

void copy_out(const Dest& to, const quelt_msg* msg, uint32_t n) {
    if (to.header == nullptr || n == 0) return;
    *to.header = msg[0];
    const size_t all = size_t{n - 1} * sizeof(quelt_msg);
    const size_t skip = std::min(all, to.payload_skip);
    const size_t take = std::min(all - skip, to.payload_bytes);
    std::memcpy(to.payload, reinterpret_cast<const char*>(msg + 1) + skip, take);
    if (to.zero_rest)
        std::memset(static_cast<char*>(to.payload) + take, 0, to.payload_bytes - take);
}

void drop_line(const Entry* e, const char* why) {
    QLOG_INFO(QUELT_DEBUG_CORE, "dropped answer from '%s' (%u words): %s\n",
              quelt_addr_to_string(e->source), e->word_count, why);
}

Slot* find_slot(Router* r, const quelt_addr_t* addr) {
    if (r->last_found != nullptr && same(r->last_found->address, addr)) return r->last_found;
    for (Slot* s : r->slots)
        if (same(s->address, addr)) return r->last_found = s;
    return nullptr;
}

Slot* slot_for(Router* r, const quelt_addr_t* addr) {
    if (Slot* s = find_slot(r, addr)) return s;
    auto* s = new (std::nothrow) Slot();
    if (s == nullptr) return nullptr;
    try {
        r->slots.push_back(s);
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    quelt_addr_copy(s->address, addr);
    return s;
}

void unlink_entry(Slot* s, Entry* e) {
    Entry** link = &s->head;
    Entry* prev = nullptr;
    while (*link != e) {
        prev = *link;
        link = &(*link)->next;
    }
    *link = e->next;
    if (s->tail == e) s->tail = prev;
    e->next = nullptr;
}

Entry* pop(Router* r, Slot* s) {
    Entry* e = s->head;
    if (e == nullptr) return nullptr;
    s->head = e->next;
    if (s->head == nullptr) s->tail = nullptr;
    e->next = nullptr;
    if (!e->expected) unlink_unclaimed(r, e);
    return e;
}

void release(Router* r, Entry* e) {
    if (!e->expected && (e->older || e->newer || r->oldest_unclaimed == e)) unlink_unclaimed(r, e);
    if (r->free_entries.size() < kSpareEntries) {
        try {
            r->free_entries.push_back(e);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    delete e;
}

void drop_unclaimed(Router* r, Slot* s) {
    for (Entry* e = s->head; e != nullptr;) {
        Entry* next = e->next;
        if (!e->expected) {
            unlink_entry(s, e);
            drop_line(e, "older than the request now announced");
            ++r->dropped;
            release(r, e);
        }
        e = next;
    }
}

namespace {
quelt_status deliver_locked(Router* r, const quelt_addr_t* source, const quelt_msg* msg,
                            uint32_t n) {
    Slot* s = slot_for(r, source);
    if (s == nullptr) return E_QUELT_OUT_OF_MEM;
    if (s->abandoned > 0 && std::chrono::steady_clock::now() >= s->marks_expire) s->abandoned = 0;
    // Answers come in the order of their requests: one given up comes before the newer ones.
    if (s->abandoned > 0) {
        --s->abandoned;
        ++s->drops;
        ++r->dropped;
        QLOG_INFO(QUELT_DEBUG_CORE, "dropped answer from '%s' (%u words): its reader gave up\n",
                  quelt_addr_to_string(source), n);
        return E_QUELT_OK;
    }
    const bool expected = s->expected > 0;
    if (expected) --s->expected;
    if (s->head == nullptr && s->first_waiter != nullptr) {
        trace::rx_message(trace::Rx::read, source, msg, n);
        r->handed = true;
        hand_to_waiter(s, s->first_waiter, msg, n);
        return E_QUELT_OK;
    }
    return hold(r, s, source, msg, n, expected);
}
}  // namespace

quelt_status deliver(quelt_domain* d, const quelt_addr_t* source, const quelt_msg* msg,
                     uint32_t n) {
    Router* r = d->answers;
    std::unique_lock<std::mutex> lock(r->lock);
    const quelt_status s = deliver_locked(r, source, msg, n);
    // A reader that leads takes this lock again as soon as its step returns: it keeps it.
    if (receive::reading_for_answer()) receive::carry_lock(lock);
    return s;
}

void forget(Router* r, Slot* s, uint32_t count) {
    // Answers of the batch that came already go first; the rest are dropped when they come.
    for (Entry* e = s->head; e != nullptr && count > 0;) {
        Entry* next = e->next;
        if (e->expected) {
            unlink_entry(s, e);
            drop_line(e, "its reader gave up");
            ++r->dropped;
            release(r, e);
            --count;
        }
        e = next;
    }
    const uint32_t n = std::min(count, s->expected);
    s->expected -= n;
    mark_given_up(s, n, QUELT_MODULE_ANSWER_TIMEOUT_MS);
}

void stop(Router* r) {
    std::lock_guard<std::mutex> lock(r->lock);
    r->stopped = true;
    r->thread_wake.notify_all();
    for (Slot* s : r->slots)
        for (Waiter* w = s->first_waiter; w != nullptr; w = w->next) w->wake.notify_one();
}

void mark_given_up(Slot* s, uint32_t count, uint32_t waited_ms) {
    if (count == 0) return;
    // A late answer comes within about as long again as its reader waited.
    const auto life = std::chrono::milliseconds(std::max<uint32_t>(2 * waited_ms, 1000));
    s->abandoned += count;
    s->marks_expire = std::chrono::steady_clock::now() + life;
}

// Room for the spares up front: returning one must not allocate on a reader's path.
Router::Router() {
    try {
        free_entries.reserve(kSpareEntries);
    } catch (const std::bad_alloc&) {
        // Then release() frees what it cannot keep.
    }
}

Router::~Router() {
    for (Slot* s : slots) {
        while (Entry* e = s->head) {
            s->head = e->next;
            delete e;
        }
        delete s;
    }
    for (Entry* e : free_entries) delete e;
}

}  // namespace quelt::answers

namespace quelt {

void expect_answers(quelt_domain* d, const quelt_addr_t* addr, uint32_t count) {
    hub::announce(d, addr, count);
    answers::Router* r = d->answers;
    std::lock_guard<std::mutex> lock(r->lock);
    answers::Slot* s = answers::slot_for(r, addr);
    if (s == nullptr) return;  // the read will find no slot either and time out
    answers::drop_unclaimed(r, s);
    s->expected += count;
}

void forget_answers(quelt_domain* d, const quelt_addr_t* addr, uint32_t count) {
    answers::Router* r = d->answers;
    std::lock_guard<std::mutex> lock(r->lock);
    if (answers::Slot* s = answers::find_slot(r, addr)) answers::forget(r, s, count);
}

}  // namespace quelt
