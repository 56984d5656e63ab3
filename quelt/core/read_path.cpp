// Readers of the decoded-message FIFO.
#include <algorithm>
#include <cstring>

#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "core/trace.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
quelt_status thread_failure(quelt_domain* d) {
    quelt_status s = d->thread_status.load();
    if (s != E_QUELT_OK)
        QLOG_ERROR("backend read thread failed with error %s\n", quelt_status_name(s));
    return s;
}

// Copies the oldest entry out once it is known to come from `addr`. Holds read_lock.
quelt_status take_entry(quelt_domain* d, const quelt_addr_t* addr, DecodedEntry* entry,
                        quelt_msg* buffer, uint16_t max_words, uint32_t timeout_ms) {
    if (quelt_addr_compare(entry->source, addr) != 0) {
        QLOG_ERROR("address mismatch (got: %s, expected: %s)!\n",
                   quelt_addr_to_string(entry->source), quelt_addr_to_string(addr));
        return E_QUELT_MSG_WRONG_ADDR;
    }
    uint32_t n = std::min<uint32_t>(max_words, entry->word_count);
    std::memcpy(buffer, entry->words.data(), n * sizeof(quelt_msg));
    quelt::trace::rx_message(quelt::trace::Rx::read, entry->source, entry->words.data(),
                             entry->word_count);
    quelt_status s = quelt_decoded_message_fifo_release_msg_timeout(d->decoded_fifo, timeout_ms);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("failed to put the release fifo pointer %s\n", quelt_status_name(s));
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_CORE, "... finished to read message (E_QUELT_OK)\n");
    // Encryption-module answers carry init_key: only their header is shown.
    const bool withhold = n > 0 && quelt_header_get_cmd(buffer) == QUELT_CMD_ENCRYPTION;
    for (uint32_t i = 0; i < (withhold ? 1 : n); ++i)
        QLOG_INFO(QUELT_DEBUG_CORE, "word[%3d]: 0x%016llx\n", i,
                  static_cast<unsigned long long>(buffer[i]));
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

quelt_status quelt_read_timeout(quelt_domain* d, const quelt_addr_t* addr, quelt_msg* buffer,
                                uint16_t max_words, uint32_t timeout_ms) {
    QLOG_INFO(QUELT_DEBUG_CORE,
              "called for reading a maximum of %d data words from quelt instance '%s') ...\n",
              max_words, quelt_addr_to_string(addr));
    if (quelt_status s = thread_failure(d); s != E_QUELT_OK) return s;
    std::lock_guard<std::mutex> lock(d->read_lock);
    QLOG_INFO(QUELT_DEBUG_CORE, "enter_mutex\n");
    QLOG_INFO(QUELT_DEBUG_CORE, "quelt_decoded_message_fifo_get_ptr_to_valid_msg_timeout\n");
    DecodedEntry* entry = nullptr;
    quelt_status s = quelt_decoded_message_fifo_get_ptr_to_valid_msg_timeout(d->decoded_fifo,
                                                                             timeout_ms, &entry);
    if (s == E_QUELT_TIMEOUT) {
        QLOG_INFO(QUELT_DEBUG_CORE, "leave_mutex\n");
        QLOG_ERROR("failed to get the next valid fifo pointer %s\n", quelt_status_name(s));
        return s;
    }
    if (quelt_status t = thread_failure(d); t != E_QUELT_OK) return t;
    if (s != E_QUELT_OK) return s;
    s = take_entry(d, addr, entry, buffer, max_words, timeout_ms);
    QLOG_INFO(QUELT_DEBUG_CORE, "leave_mutex\n");
    return s;
}

quelt_status quelt_read(quelt_domain* d, const quelt_addr_t* addr, quelt_msg* buffer,
                        uint16_t max_words) {
    return quelt_read_timeout(d, addr, buffer, max_words, 0);
}
}
