// The word FIFO record, visible inside the library so domains and clients can embed it.
#ifndef QUELT_CORE_FIFO_INTERNAL_H
#define QUELT_CORE_FIFO_INTERNAL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "quelt/fifo.h"

struct quelt_fifo {
    std::vector<quelt_msg> buffer;
    uint32_t mask = 0;
    uint32_t write_index = 0;
    uint32_t read_index = 0;
    std::mutex lock;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    bool overflow = false;
    bool flush = false;
    // The fewest words a sleeping consumer waits for (0: nobody sleeps). The producer wakes the
    // consumers once that many are in, not for every piece it puts, so a reader asking for a long
    // stretch sleeps once per stretch rather than once per message.
    uint32_t reader_needs = 0;
    // When the producer last put words in: a reader's time-out counts from the last word that
    // came, as it did when the reader woke for every piece.
    std::chrono::steady_clock::time_point last_put{};
    // A reader that waits on the empty ring: the producer copies words straight into its buffer
    // (`got` of `room` words so far) rather than into the ring, one copy per word instead of two.
    // Only while the ring is empty, so nothing in the ring is overtaken.
    struct Direct {
        quelt_msg* out;
        uint32_t room;
        uint32_t got;
    };
    Direct* direct = nullptr;
};

namespace quelt {
// Blocking write that also gives up, with E_QUELT_WRONG_PARAMETER, once `cancel` is set and the
// ring's producer is woken (quelt::fifo_wake_producer). The receive thread uses it so that an
// unregistration or a close can end its wait for room.
quelt_status fifo_write_cancellable(quelt_fifo* fifo, const quelt_msg* words, uint32_t count,
                                    const std::atomic<bool>* cancel);
void fifo_wake_producer(quelt_fifo* fifo);
}  // namespace quelt

#endif
