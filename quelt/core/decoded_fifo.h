// The ring of received messages waiting for readers.
#ifndef QUELT_CORE_DECODED_FIFO_H
#define QUELT_CORE_DECODED_FIFO_H

#include <condition_variable>
#include <mutex>
#include <vector>

#include "quelt/domain.h"

struct DecodedEntry {
    quelt_addr_t source[QUELT_ADDR_SIZE];
    uint32_t word_count = 0;
    std::vector<quelt_msg> words;
};

// One entry always stays free to tell full from empty. `stopped` ends every wait, present and
// future: the receive thread sets it when it ends, and the close sets it to free a thread that
// waits for room.
struct DecodedFifo {
    std::vector<DecodedEntry> entries;
    uint32_t mask = 0;
    uint32_t write_index = 0;
    uint32_t read_index = 0;
    std::mutex lock;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    bool stopped = false;
};

quelt_status quelt_decoded_message_fifo_init(DecodedFifo* fifo, uint32_t exponent);
// Receive thread: the next free entry, waiting while the ring is full; null once stopped.
DecodedEntry* quelt_decoded_message_fifo_get_ptr_to_free_msg(DecodedFifo* fifo);
// Receive thread: publishes the entry taken above and wakes one reader.
quelt_status quelt_decoded_message_fifo_put_ptr_to_free_msg(DecodedFifo* fifo);
// Readers: the oldest entry, waiting up to `timeout_ms` per wait (0: no limit). E_QUELT_TIMEOUT
// when none came; E_QUELT_INTERNAL_ERROR when the ring was stopped (the caller then reports the
// receive thread's status).
quelt_status quelt_decoded_message_fifo_get_ptr_to_valid_msg_timeout(DecodedFifo* fifo,
                                                                     uint32_t timeout_ms,
                                                                     DecodedEntry** entry);
// Readers: frees the oldest entry and wakes the receive thread if it waits for room.
quelt_status quelt_decoded_message_fifo_release_msg_timeout(DecodedFifo* fifo, uint32_t timeout_ms);
void quelt_decoded_message_fifo_stop(DecodedFifo* fifo);
void quelt_decoded_message_fifo_destroy(DecodedFifo* fifo);

#endif
