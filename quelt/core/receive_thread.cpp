// The receive path: words from the backend, framed by the header check, unrouted and handed to
// an upstream ring or to the readers of answers. The receive thread reads while no reader does.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

// Every line of the receive path speaks as the thread body, whichever helper prints it.
#define QLOG_FUNCTION "quelt_backend_read_thread"

#include "core/answers.h"
#include "core/domain_internal.h"
#include "core/fifo_internal.h"
#include "core/hub_hooks.h"
#include "core/log_internal.h"
#include "core/receive_internal.h"
#include "core/trace.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
using quelt::receive::kIdle;
using quelt::receive::kStopRequested;

quelt_backend* active(quelt_domain* d) {
    return d->backend_manager->active_backend;
}

// Reads the words that belong to the header at read_buffer[0], as far as they have come: kIdle
// when the backend delivered nothing (the message stays started for the next step).
quelt_status quelt_backend_read_rest(quelt_domain* d) {
    while (d->rx_have < d->rx_total) {
        if (d->read_thread_stop.load()) return kStopRequested;
        QLOG_INFO(QUELT_DEBUG_CORE, "trying to read %d words.\n", d->rx_total - d->rx_have);
        uint32_t n = d->rx_total - d->rx_have;
        quelt_status s = active(d)->read(d, &d->read_buffer[d->rx_have], &n);
        if (s != E_QUELT_OK) {
            if (s == E_QUELT_BACKEND_TIMEDOUT)
                QLOG_ERROR("read() %d words and failed with error %s\n", d->rx_total - d->rx_have,
                           quelt_status_name(s));
            return s;
        }
        QLOG_INFO(QUELT_DEBUG_CORE, "%d words read.\n", n);
        if (n == 0) return kIdle;
        d->rx_have += n;
    }
    return E_QUELT_OK;
}

// Reads words until one passes the header check. Returns OK with the header in read_buffer[0],
// kIdle when the backend delivered nothing, kStopRequested, or a backend failure.
quelt_status quelt_backend_read_header(quelt_domain* d) {
    for (;;) {
        if (d->read_thread_stop.load()) return kStopRequested;
        QLOG_INFO(QUELT_DEBUG_CORE, "reading data from backend\n");
        uint32_t n = 1;
        quelt_status s = active(d)->read(d, &d->read_buffer[0], &n);
        if (s != E_QUELT_OK) return s;
        QLOG_INFO(QUELT_DEBUG_CORE, "backend delivered %d words.\n", n);
        if (n == 0) return kIdle;
        if (n == 1 && quelt_header_is_valid(d->read_buffer[0])) return E_QUELT_OK;
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : Bad data from backend while waiting for message header: %d words, "
                  "word[0]=0x%016llx\n",
                  n, static_cast<unsigned long long>(d->read_buffer[0]));
    }
}

std::string error_text(const quelt_msg* msg, uint32_t msg_words) {
    const char* bytes = reinterpret_cast<const char*>(msg + 1);
    size_t size = (msg_words - 1) * sizeof(quelt_msg);
    return std::string(bytes, strnlen(bytes, size));
}

// Writes the payload into a blocking ring outside state_lock, so an unregistration can end
// the wait by cancelling the registration's token. Entered and left with `lock` held.
quelt_status write_blocking(quelt_domain* d, std::unique_lock<std::mutex>& lock,
                            const UpstreamRegistration& reg, const quelt_msg* words, uint32_t n) {
    auto token = reg.cancel;
    quelt_fifo* fifo = reg.fifo;
    d->upstream_in_use = token;
    lock.unlock();
    quelt_status s = quelt::fifo_write_cancellable(fifo, words, n, token.get());
    lock.lock();
    d->upstream_in_use.reset();
    d->upstream_idle.notify_all();
    return token->load() ? E_QUELT_OK : s;
}

enum class Routed { no, yes, failed, deferred };

// A reader that leads never waits for room in a blocking ring: its own thread may be the one
// that would make room. It leaves the message to the receive thread instead.
thread_local bool t_receive_thread = false;

bool must_defer(const UpstreamRegistration& reg, uint32_t n) {
    if (t_receive_thread) return false;
    return reg.fifo->mask - quelt_fifo_fill(reg.fifo) < n;
}

Routed route_upstream(quelt_domain* d, const quelt_addr_t* src, const quelt_msg* msg,
                      uint32_t msg_words, bool replay, quelt_status* status) {
    // A deferred message was traced when it first came in.
    if (d->upstream_count.load(std::memory_order_acquire) == 0) {
        if (!replay) quelt::trace::rx_message(quelt::trace::Rx::upstream, src, msg, msg_words);
        return Routed::no;
    }
    std::unique_lock<std::mutex> lock(d->state_lock);
    if (!replay) quelt::trace::rx_message(quelt::trace::Rx::upstream, src, msg, msg_words);
    uint8_t cmd = quelt_header_get_cmd(msg);
    auto& regs = d->upstream_fifos;
    for (size_t i = 0; i < regs.size(); ++i) {
        if (regs[i].data_cmd != cmd || quelt_addr_compare(regs[i].address, src) != 0) continue;
        QLOG_INFO(QUELT_DEBUG_CORE, "upstream fifo with correct data command found at index %d\n",
                  static_cast<int>(i));
        if (regs[i].blocking && must_defer(regs[i], msg_words - 1)) return Routed::deferred;
        quelt_status s = regs[i].blocking
                             ? write_blocking(d, lock, regs[i], msg + 1, msg_words - 1)
                             : quelt_fifo_write_nonblocking(regs[i].fifo, msg + 1, msg_words - 1);
        if (s != E_QUELT_OK)
            QLOG_ERROR("failed to put payload into upstream fifo %s\n", quelt_status_name(s));
        *status = s == E_QUELT_FIFO_OVERFLOW ? E_QUELT_OK : s;
        return *status == E_QUELT_OK ? Routed::yes : Routed::failed;
    }
    for (size_t i = 0; i < regs.size(); ++i) {
        if (regs[i].flush_cmd != cmd || quelt_addr_compare(regs[i].address, src) != 0) continue;
        QLOG_INFO(QUELT_DEBUG_CORE, "upstream fifo with correct flush command found at index %d\n",
                  static_cast<int>(i));
        quelt_fifo_flush(regs[i].fifo);
        return Routed::yes;
    }
    return Routed::no;
}

quelt_status queue_for_readers(quelt_domain* d, const quelt_addr_t* src, const quelt_msg* msg,
                               uint32_t msg_words) {
    QLOG_INFO(QUELT_DEBUG_CORE,
              "no registered upstream fifo -> placing message into regular fifo\n");
    if (msg_words > QUELT_DECODED_ENTRY_WORDS) {
        QLOG_ERROR("message of %u words does not fit a decoded message entry\n", msg_words);
        return E_QUELT_MSG_TOO_LONG;
    }
    return quelt::answers::deliver(d, src, msg, msg_words);
}

// Keeps the routed message for the receive thread, which takes the lead for it next.
quelt_status defer(quelt_domain* d, uint32_t total) {
    try {
        d->pending_words.assign(d->read_buffer.begin(), d->read_buffer.begin() + total);
    } catch (const std::bad_alloc&) {
        return E_QUELT_OUT_OF_MEM;
    }
    std::lock_guard<std::mutex> lock(d->answers->lock);
    d->answers->pending = true;
    return E_QUELT_OK;
}

// Handles one complete routed message in the receive buffer.
quelt_status dispatch(quelt_domain* d, uint32_t total, bool replay = false) {
    quelt_addr_t src[QUELT_ADDR_SIZE];
    const quelt_msg* msg = nullptr;
    uint32_t msg_words = 0;
    quelt_status s = quelt_message_parse(d->read_buffer.data(), total, src, &msg, &msg_words);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("failed to parse quelt message with error %s\n", quelt_status_name(s));
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_CORE,
              "received message from device '%s' with payload_length=%d payload_start=0x%016llx\n",
              quelt_addr_to_string(src), msg_words, static_cast<unsigned long long>(msg[0]));
    if (const quelt::hub::Tap* tap = d->tap.load(std::memory_order_acquire)) {
        tap->message(tap->ctx, src, d->read_buffer.data(), total);
        return E_QUELT_OK;
    }
    if (quelt_header_get_cmd(msg) == QUELT_CMD_ERROR_MSG) {
        QLOG_INFO(QUELT_DEBUG_CORE, "QUELT_CMD_ERROR_MSG received from device '%s'\n",
                  quelt_addr_to_string(src));
        QLOG_ERROR("%s\n", error_text(msg, msg_words).c_str());
        return E_QUELT_ERROR_FROM_DOWNSTREAM_SYSTEM;
    }
    Routed routed = route_upstream(d, src, msg, msg_words, replay, &s);
    if (routed == Routed::failed) return s;
    if (routed == Routed::deferred) return defer(d, total);
    if (routed == Routed::no) return queue_for_readers(d, src, msg, msg_words);
    QLOG_INFO(QUELT_DEBUG_CORE, "continue receiving data...\n");
    return E_QUELT_OK;
}

// Reads the next header and notes the message it begins.
quelt_status start_message(quelt_domain* d) {
    quelt_status s = quelt_backend_read_header(d);
    if (s != E_QUELT_OK) return s;
    quelt_msg header = d->read_buffer[0];
    uint32_t total = quelt_header_get_length(&header) + 1u;
    QLOG_INFO(QUELT_DEBUG_CORE, "message header is 0x%016llx.\n",
              static_cast<unsigned long long>(header));
    QLOG_INFO(QUELT_DEBUG_CORE, "valid quelt message of length %d found.\n", total);
    if (total > QUELT_READ_BUFFER_WORDS) {
        QLOG_ERROR("message of %u words does not fit the receive buffer\n", total);
        return E_QUELT_MSG_TOO_LONG;
    }
    d->rx_total = total;
    d->rx_have = 1;
    return E_QUELT_OK;
}

}  // namespace

namespace quelt::receive {
quelt_status step(quelt_domain* d) {
    if (d->rx_total == 0) {
        if (quelt_status s = start_message(d); s != E_QUELT_OK) return s;
    }
    if (quelt_status s = quelt_backend_read_rest(d); s != E_QUELT_OK) return s;
    const uint32_t total = d->rx_total;
    d->rx_total = 0;
    return dispatch(d, total);
}

void stop_with(quelt_domain* d, quelt_status s) {
    QLOG_WARNING_AT(QUELT_DEBUG_CORE, "quelt backend read failed with error '%s'\n",
                    quelt_status_name(s));
    {
        std::lock_guard<std::mutex> lock(d->state_lock);
        d->thread_status.store(s);
    }
    answers::stop(d->answers);
    if (const hub::Tap* tap = d->tap.load(std::memory_order_acquire)) tap->stopped(tap->ctx, s);
}
}  // namespace quelt::receive

namespace {
using Clock = std::chrono::steady_clock;
// A reader that has just read for itself is likely to ask again at once: the lead stays free for
// it this long before the receive thread takes it back.
constexpr Clock::duration kGrace = std::chrono::milliseconds(2);
// While a reader leads, the thread looks in this often (the reader does not wake it when it
// lets go, which would cost a wake-up per exchange).
constexpr Clock::duration kLookIn = std::chrono::milliseconds(10);

// Waits until the receive thread should read: the lead is free and either the grace is over, a
// reader that does not lead waits, or a deferred message is due. False when the thread ends.
bool take_lead(quelt_domain* d, std::unique_lock<std::mutex>& lock) {
    quelt::answers::Router* r = d->answers;
    for (;;) {
        if (d->read_thread_stop.load() || r->stopped) return false;
        const auto now = Clock::now();
        const bool free = r->lead == quelt::answers::Lead::none;
        if (free && (r->pending || r->followers > 0 || now - r->released_at >= kGrace)) {
            r->lead = quelt::answers::Lead::thread;
            r->handed = false;
            return true;
        }
        r->thread_wake.wait_for(lock, free ? kGrace - (now - r->released_at) : kLookIn);
    }
}

// The deferred message first: the thread may wait for room where a reader must not.
quelt_status run_pending(quelt_domain* d) {
    const uint32_t total = static_cast<uint32_t>(d->pending_words.size());
    std::copy(d->pending_words.begin(), d->pending_words.end(), d->read_buffer.begin());
    d->pending_words.clear();
    return dispatch(d, total, true);
}

// Steps while the thread leads. Once it has handed an answer to a reader, it leaves the link to
// the readers for a while (E_QUELT_OK): the next exchange then needs no hand-over at all.
// Otherwise returns the status that ends the thread.
quelt_status lead_while_unwanted(quelt_domain* d, std::unique_lock<std::mutex>& lock) {
    quelt::answers::Router* r = d->answers;
    for (;;) {
        const bool pending = r->pending;
        r->pending = false;
        lock.unlock();
        quelt_status s = pending ? run_pending(d) : quelt::receive::step(d);
        lock.lock();
        if (s != E_QUELT_OK && s != kIdle) return s;
        if (r->handed && !r->pending) {
            r->handed = false;
            r->lead = quelt::answers::Lead::none;
            r->released_at = Clock::now();
            quelt::receive::pass_lead(r);
            return E_QUELT_OK;
        }
    }
}
}  // namespace

void quelt_backend_read_thread(quelt_domain* d) {
    t_receive_thread = true;
    // Named, so that debuggers and CPU accounting (the streaming benchmarks) can tell it apart.
    pthread_setname_np(pthread_self(), "quelt_rx");
    std::unique_lock<std::mutex> lock(d->answers->lock);
    while (take_lead(d, lock)) {
        quelt_status s = lead_while_unwanted(d, lock);
        if (s == E_QUELT_OK) continue;
        d->answers->lead = quelt::answers::Lead::none;
        lock.unlock();
        if (s != kStopRequested) quelt::receive::stop_with(d, s);
        return;
    }
}

quelt_status quelt_backend_read_thread_init(quelt_domain* d) {
    d->thread_status.store(0);
    d->answers = new (std::nothrow) quelt::answers::Router();
    if (d->answers == nullptr) {
        QLOG_ERROR("malloc failed for backend read fifo\n");
        return E_QUELT_OUT_OF_MEM;
    }
    try {
        d->read_buffer.resize(QUELT_READ_BUFFER_WORDS);
    } catch (const std::bad_alloc&) {
        QLOG_ERROR("malloc failed for backend read buffer\n");
        return E_QUELT_OUT_OF_MEM;
    }
    try {
        d->read_thread = std::thread(quelt_backend_read_thread, d);
    } catch (const std::system_error&) {
        return E_QUELT_INTERNAL_ERROR;
    }
    return E_QUELT_OK;
}

void quelt_backend_read_thread_destroy(quelt_domain* d) {
    {
        std::lock_guard<std::mutex> lock(d->state_lock);
        d->read_thread_stop.store(true);
    }
    uint64_t one = 1;
    if (d->wake_fd >= 0 && ::write(d->wake_fd, &one, sizeof(one)) < 0) {
        // The counter is already non-zero: the backend's poll sees it either way.
    }
    quelt::answers::stop(d->answers);
    if (d->read_thread.joinable()) d->read_thread.join();
    d->read_buffer.release();
    delete d->answers;
    d->answers = nullptr;
}
