// Word FIFO between the receive thread and a streaming client.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/fifo_internal.h"
#include "quelt/status.h"

namespace {
using Lock = std::unique_lock<std::mutex>;
using Clock = std::chrono::steady_clock;

uint32_t used(const quelt_fifo* f) {
    return (f->write_index - f->read_index) & f->mask;
}
uint32_t room(const quelt_fifo* f) {
    return f->mask - used(f);
}

// Copies as much as fits in one contiguous piece; the caller holds the lock and loops.
uint32_t put_piece(quelt_fifo* f, const quelt_msg* words, uint32_t n) {
    uint32_t to_end = f->mask + 1 - f->write_index;
    uint32_t m = std::min({room(f), n, to_end});
    std::memcpy(&f->buffer[f->write_index], words, m * sizeof(quelt_msg));
    f->write_index = (f->write_index + m) & f->mask;
    return m;
}

uint32_t take_piece(quelt_fifo* f, quelt_msg* out, uint32_t n) {
    uint32_t to_end = f->mask + 1 - f->read_index;
    uint32_t m = std::min({used(f), n, to_end});
    std::memcpy(out, &f->buffer[f->read_index], m * sizeof(quelt_msg));
    f->read_index = (f->read_index + m) & f->mask;
    return m;
}

// Wakes the sleeping consumers once the fewest words one of them waits for are in; each that
// still waits for more registers its need again.
void wake_readers(quelt_fifo* f) {
    if (f->reader_needs == 0 || used(f) < f->reader_needs) return;
    f->reader_needs = 0;
    f->not_empty.notify_all();
}

// Copies words straight into the buffer of the reader that waits on the empty ring; wakes it once
// its buffer is full.
uint32_t hand_direct(quelt_fifo* f, const quelt_msg* words, uint32_t n) {
    quelt_fifo::Direct* d = f->direct;
    const uint32_t m = std::min(n, d->room - d->got);
    std::memcpy(d->out + d->got, words, m * sizeof(quelt_msg));
    d->got += m;
    if (d->got == d->room) {
        f->direct = nullptr;
        f->not_empty.notify_all();
    }
    return m;
}

enum class Mode { blocking, nonblocking };

// While a reader waits on the empty ring for words into its own buffer, the words go there (the
// ring stays empty meanwhile, so nothing overtakes what it holds); the rest goes to the ring.
quelt_status write_words(quelt_fifo* f, const quelt_msg* words, uint32_t n, Mode mode,
                         const std::atomic<bool>* cancel) {
    Lock lock(f->lock);
    while (n > 0) {
        if (f->overflow) return E_QUELT_FIFO_OVERFLOW;
        uint32_t m = 0;
        if (f->direct != nullptr) {
            m = hand_direct(f, words, n);
        } else if (room(f) == 0) {
            if (mode == Mode::nonblocking) {
                f->overflow = true;
                return E_QUELT_FIFO_OVERFLOW;
            }
            if (cancel && cancel->load()) return E_QUELT_WRONG_PARAMETER;
            f->not_full.wait(lock);
            continue;
        } else {
            m = put_piece(f, words, n);
            wake_readers(f);
        }
        words += m;
        n -= m;
        f->last_put = Clock::now();
    }
    return E_QUELT_OK;
}

enum class Flush { ignore, report };

// The ring went quiet for a whole time-out with words in it that the reader still waits for:
// it takes them and ends with E_QUELT_TIMEOUT.
constexpr quelt_status kQuiet = -1;

// Waits until the ring holds `need` words (at most half the ring, so that a producer waiting for
// room always wakes its consumer first). With a time-out the wait ends `timeout_ms` after it
// began or after the last word came, whichever is later, as if the reader took every word as it
// came and waited afresh: E_QUELT_TIMEOUT on an empty ring, kQuiet with words in it. Returns
// OK, or the status that ends the read.
quelt_status wait_for_data(quelt_fifo* f, Lock& lock, Flush flush, uint32_t need,
                           uint32_t timeout_ms) {
    need = std::min(need, (f->mask + 1) / 2);
    const auto start = timeout_ms ? Clock::now() : Clock::time_point{};
    while (used(f) < need) {
        if (flush == Flush::report && f->flush) {
            if (used(f) > 0) return E_QUELT_OK;  // the words before the flush go first
            f->flush = false;
            return E_QUELT_FIFO_FLUSH;
        }
        f->reader_needs = f->reader_needs == 0 ? need : std::min(f->reader_needs, need);
        if (timeout_ms == 0) {
            f->not_empty.wait(lock);
            continue;
        }
        const auto quiet_from = used(f) > 0 ? std::max(start, f->last_put) : start;
        const auto deadline = quiet_from + std::chrono::milliseconds(timeout_ms);
        if (Clock::now() >= deadline) return used(f) > 0 ? kQuiet : E_QUELT_TIMEOUT;
        f->not_empty.wait_until(lock, deadline);
    }
    return E_QUELT_OK;
}

uint32_t take_all(quelt_fifo* f, quelt_msg* out, uint32_t n) {
    uint32_t copied = 0;
    while (copied < n && used(f) > 0) copied += take_piece(f, out + copied, n - copied);
    return copied;
}

// Waits on the empty ring with `out` registered, so the producer copies the words straight there
// instead of into the ring and out again. Ends when `room` words are in, at a flush request
// (E_QUELT_FIFO_FLUSH only if no word came), or at the time-out (E_QUELT_TIMEOUT, holding the
// words that came). *got: the words placed in `out`.
quelt_status wait_direct(quelt_fifo* f, Lock& lock, Flush flush, quelt_msg* out, uint32_t room,
                         uint32_t timeout_ms, uint32_t* got) {
    quelt_fifo::Direct d{out, room, 0};
    f->direct = &d;
    const auto start = timeout_ms ? Clock::now() : Clock::time_point{};
    quelt_status s = E_QUELT_OK;
    while (d.got < d.room) {
        if (flush == Flush::report && f->flush) {
            if (d.got == 0) {
                f->flush = false;
                s = E_QUELT_FIFO_FLUSH;
            }
            break;
        }
        if (timeout_ms == 0) {
            f->not_empty.wait(lock);
            continue;
        }
        const auto quiet_from = d.got > 0 ? std::max(start, f->last_put) : start;
        const auto deadline = quiet_from + std::chrono::milliseconds(timeout_ms);
        if (Clock::now() >= deadline) {
            s = E_QUELT_TIMEOUT;
            break;
        }
        f->not_empty.wait_until(lock, deadline);
    }
    if (f->direct == &d) f->direct = nullptr;
    *got = d.got;
    return s;
}

quelt_status read_words(quelt_fifo* f, quelt_msg* out, uint32_t* count, uint32_t timeout_ms,
                        Flush flush) {
    {
        Lock lock(f->lock);
        if (f->overflow) return E_QUELT_FIFO_OVERFLOW;
    }
    uint32_t wanted = *count;
    uint32_t copied = 0;
    while (copied < wanted) {
        Lock lock(f->lock);
        quelt_status s = E_QUELT_OK;
        if (used(f) == 0 && f->direct == nullptr && !(flush == Flush::report && f->flush)) {
            uint32_t got = 0;
            s = wait_direct(f, lock, flush, out + copied, wanted - copied, timeout_ms, &got);
            copied += got;
            if (s == E_QUELT_OK) continue;
            *count = copied;
            return s;
        }
        s = wait_for_data(f, lock, flush, wanted - copied, timeout_ms);
        if (s == kQuiet) {
            copied += take_all(f, out + copied, wanted - copied);
            f->not_full.notify_one();
            s = E_QUELT_TIMEOUT;
        }
        if (s != E_QUELT_OK) {
            *count = copied;
            return s;
        }
        copied += take_piece(f, out + copied, wanted - copied);
        f->not_full.notify_one();
    }
    *count = copied;
    return E_QUELT_OK;
}
}  // namespace

namespace quelt {
quelt_status fifo_write_cancellable(quelt_fifo* fifo, const quelt_msg* words, uint32_t count,
                                    const std::atomic<bool>* cancel) {
    return write_words(fifo, words, count, Mode::blocking, cancel);
}

void fifo_wake_producer(quelt_fifo* fifo) {
    std::lock_guard<std::mutex> lock(fifo->lock);
    fifo->not_full.notify_all();
}
}  // namespace quelt

extern "C" {

quelt_fifo* quelt_fifo_create(void) {
    return new (std::nothrow) quelt_fifo();
}

void quelt_fifo_free(quelt_fifo* fifo) {
    delete fifo;
}

quelt_status quelt_fifo_init(quelt_fifo* fifo, uint32_t k) {
    if (fifo == nullptr || k < 1 || k > 30) return E_QUELT_WRONG_PARAMETER;
    try {
        fifo->buffer.assign(size_t{1} << k, 0);
    } catch (const std::bad_alloc&) {
        return E_QUELT_OUT_OF_MEM;
    }
    std::lock_guard<std::mutex> lock(fifo->lock);
    fifo->mask = (1u << k) - 1;
    fifo->write_index = fifo->read_index = 0;
    fifo->overflow = fifo->flush = false;
    return E_QUELT_OK;
}

void quelt_fifo_reset(quelt_fifo* fifo) {
    std::lock_guard<std::mutex> lock(fifo->lock);
    fifo->write_index = fifo->read_index = 0;
    fifo->not_full.notify_one();
}

void quelt_fifo_destroy(quelt_fifo* fifo) {
    std::vector<quelt_msg>().swap(fifo->buffer);
    fifo->mask = 0;
}

quelt_status quelt_fifo_write(quelt_fifo* fifo, const quelt_msg* words, uint32_t count) {
    return write_words(fifo, words, count, Mode::blocking, nullptr);
}

quelt_status quelt_fifo_write_nonblocking(quelt_fifo* fifo, const quelt_msg* words,
                                          uint32_t count) {
    return write_words(fifo, words, count, Mode::nonblocking, nullptr);
}

quelt_status quelt_fifo_read(quelt_fifo* fifo, quelt_msg* buffer, uint32_t* count,
                             uint32_t timeout_ms) {
    return read_words(fifo, buffer, count, timeout_ms, Flush::ignore);
}

quelt_status quelt_fifo_read_flush(quelt_fifo* fifo, quelt_msg* buffer, uint32_t* count,
                                   uint32_t timeout_ms) {
    return read_words(fifo, buffer, count, timeout_ms, Flush::report);
}

quelt_status quelt_fifo_flush(quelt_fifo* fifo) {
    std::lock_guard<std::mutex> lock(fifo->lock);
    fifo->reader_needs = 0;
    fifo->not_empty.notify_all();
    fifo->flush = true;
    return E_QUELT_OK;
}

uint32_t quelt_fifo_fill(quelt_fifo* fifo) {
    std::lock_guard<std::mutex> lock(fifo->lock);
    return used(fifo);
}
}
