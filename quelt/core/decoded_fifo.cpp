// Ring of decoded messages between the receive thread and the readers.
#include "core/decoded_fifo.h"

#include <chrono>

#include "quelt/status.h"

namespace {
using Lock = std::unique_lock<std::mutex>;
// Full when stepping the write index would land on the read index, so a ring of 2^exponent entries
// holds at most 2^exponent - 1 messages (exponent 2: four entries, three usable).
bool is_full(const DecodedFifo* f) {
    return ((f->write_index + 1) & f->mask) == f->read_index;
}
bool is_empty(const DecodedFifo* f) {
    return f->write_index == f->read_index;
}
}  // namespace

quelt_status quelt_decoded_message_fifo_init(DecodedFifo* fifo, uint32_t exponent) {
    try {
        // Each entry's words are sized up front, so the receive thread never allocates while it
        // decodes; on bad_alloc the entries are cleared and the indices are left as they were.
        fifo->entries.resize(size_t{1} << exponent);
        for (auto& entry : fifo->entries) entry.words.resize(QUELT_DECODED_ENTRY_WORDS);
    } catch (const std::bad_alloc&) {
        fifo->entries.clear();
        return E_QUELT_OUT_OF_MEM;
    }
    fifo->mask = (1u << exponent) - 1;
    fifo->write_index = fifo->read_index = 0;
    fifo->stopped = false;
    return E_QUELT_OK;
}

DecodedEntry* quelt_decoded_message_fifo_get_ptr_to_free_msg(DecodedFifo* fifo) {
    Lock lock(fifo->lock);
    // This waits with no time limit; the entry it returns is not visible to readers until the put
    // publishes it.
    fifo->not_full.wait(lock, [&] { return fifo->stopped || !is_full(fifo); });
    return fifo->stopped ? nullptr : &fifo->entries[fifo->write_index];
}

quelt_status quelt_decoded_message_fifo_put_ptr_to_free_msg(DecodedFifo* fifo) {
    Lock lock(fifo->lock);
    // Readers only move the read index forward, so the room the get found is normally still there
    // and this wait only matters once the ring is stopped.
    fifo->not_full.wait(lock, [&] { return fifo->stopped || !is_full(fifo); });
    if (fifo->stopped) return E_QUELT_INTERNAL_ERROR;
    fifo->write_index = (fifo->write_index + 1) & fifo->mask;
    fifo->not_empty.notify_one();
    return E_QUELT_OK;
}

quelt_status quelt_decoded_message_fifo_get_ptr_to_valid_msg_timeout(DecodedFifo* fifo,
                                                                     uint32_t timeout_ms,
                                                                     DecodedEntry** entry) {
    Lock lock(fifo->lock);
    auto ready = [&] { return fifo->stopped || !is_empty(fifo); };
    // Another reader can take the entry between the wake-up and this check, so the loop waits
    // again, each time for a fresh timeout_ms.
    while (!ready()) {
        if (timeout_ms == 0) {
            fifo->not_empty.wait(lock);
        } else if (fifo->not_empty.wait_for(lock, std::chrono::milliseconds(timeout_ms)) ==
                       std::cv_status::timeout &&
                   !ready()) {
            return E_QUELT_TIMEOUT;
        }
    }
    // Once stopped, readers get the error even if entries remain: nothing is drained after a stop.
    if (fifo->stopped) return E_QUELT_INTERNAL_ERROR;
    *entry = &fifo->entries[fifo->read_index];
    return E_QUELT_OK;
}

quelt_status quelt_decoded_message_fifo_release_msg_timeout(DecodedFifo* fifo, uint32_t) {
    Lock lock(fifo->lock);
    // A release with nothing taken reports an error instead of wrapping the read index past the
    // write index.
    if (is_empty(fifo)) return E_QUELT_INTERNAL_ERROR;
    fifo->read_index = (fifo->read_index + 1) & fifo->mask;
    fifo->not_full.notify_one();
    return E_QUELT_OK;
}

void quelt_decoded_message_fifo_stop(DecodedFifo* fifo) {
    Lock lock(fifo->lock);
    // Set under the lock so that a waiter checking its predicate cannot miss it.
    fifo->stopped = true;
    fifo->not_full.notify_all();
    fifo->not_empty.notify_all();
}

void quelt_decoded_message_fifo_destroy(DecodedFifo* fifo) {
    fifo->entries.clear();
}
