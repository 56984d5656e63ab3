// Mailbox client: send a message (retrying while the mailbox is busy) and fetch one.
#include "quelt/mbox.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "modules/client_log.h"
#include "modules/module_checks.h"
#include "modules/module_io.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// One less than the largest value of the header's 16-bit length field.
constexpr uint32_t max_write_words = 0xFFFF - 1;
// Parameter values of the acknowledgement: accepted, or busy, which makes the sender try again.
constexpr uint8_t ack_accepted = 0;
constexpr uint8_t ack_busy = 1;

// One send of the message and its acknowledgement; `busy` tells a busy answer apart.
quelt_status send_once(quelt_module* m, const std::vector<quelt_msg>& msg, bool* busy) {
    static const char* const caller = "quelt_mbox_write";
    *busy = false;
    quelt_status s = quelt::write_request(m, msg.data());
    if (s != E_QUELT_OK) {
        QLOG_ERROR_AS(caller, "quelt_write (write cmd) failed with code %d\n", s);
        return s;
    }
    quelt_msg ack = 0;
    // The acknowledgement is a single header word, read within the default answer time-out.
    s = quelt::read_answer(m, &ack, 1, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    if (s != E_QUELT_OK) {
        QLOG_WARNING_AT_AS(QUELT_DEBUG_MBOX, caller,
                           "quelt_read (receiving acknowledge message) failed with code %d\n", s);
        return s;
    }
    // A valid acknowledgement is a write-command header with no payload and parameter 0 or 1;
    // anything else is E_QUELT_MSG_INVALID.
    if (quelt_header_get_length(&ack) != 0) {
        QLOG_ERROR_AS(caller, "wrong length of ack response\n");
        return E_QUELT_MSG_INVALID;
    }
    const uint8_t param = quelt_header_get_param(&ack);
    if (quelt_header_get_cmd(&ack) != QUELT_CMD_WRITE ||
        (param != ack_accepted && param != ack_busy)) {
        QLOG_WARNING_AT_AS(QUELT_DEBUG_MBOX, caller, "no ACK received!\n");
        return E_QUELT_MSG_INVALID;
    }
    if (param == ack_busy) {
        QLOG_WARNING_AT_AS(QUELT_DEBUG_MBOX, caller, "got response 0x%02X\n", param);
        *busy = true;
    }
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

quelt_status quelt_mbox_read(quelt_module* m, uint32_t* count, uint64_t* data) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (quelt_status s = quelt::check_pointer(count, "count", __func__); s != E_QUELT_OK) return s;
    // data may be null only when *count is 0, meaning no payload is wanted.
    if (*count > 0 && data == nullptr) return quelt::check_pointer(data, "data", __func__);
    QLOG_INFO(QUELT_DEBUG_MBOX, "request read from mbox (quelt module address %s): called ...\n",
              quelt_addr_to_string(m->address));
    const quelt_msg request = quelt_header_create(QUELT_CMD_READ, 0, 0, 0);
    quelt_status s = quelt::write_request(m, &request);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_write (read cmd) failed with code %d\n", s);
        return s;
    }
    // The answer buffer is one decoded entry long: a header and up to QUELT_DECODED_ENTRY_WORDS -
    // 1 payload words.
    std::vector<quelt_msg> answer(QUELT_DECODED_ENTRY_WORDS, 0);
    s = quelt::read_answer(m, answer.data(), QUELT_DECODED_ENTRY_WORDS,
                           QUELT_MODULE_ANSWER_TIMEOUT_MS);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_read (data) failed with code %d\n", s);
        return s;
    }
    // The receive path never delivers more than an entry holds; the announced length is
    // trusted only that far.
    const uint32_t n =
        std::min<uint32_t>(quelt_header_get_length(answer.data()), QUELT_DECODED_ENTRY_WORDS - 1);
    QLOG_INFO(QUELT_DEBUG_MBOX, "read returned with %d data words\n", n);
    // At most *count words are copied; when more arrived, the copied part is kept, *count is set
    // to the copied amount and E_QUELT_MBOX_BUFFER_TO_SMALL returned, so with *count 4 and 6 words
    // received, 4 are copied.
    const uint32_t copied = std::min(*count, n);
    std::memcpy(data, answer.data() + 1, copied * sizeof(uint64_t));
    if (copied < n) {
        QLOG_ERROR(
            "Provided buffer is to small (%d datawords), expecting %d datawords to receive\n",
            *count, n);
        *count = copied;
        return E_QUELT_MBOX_BUFFER_TO_SMALL;
    }
    *count = n;
    QLOG_INFO(0x800, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_mbox_write(quelt_module* m, uint32_t count, const uint64_t* data,
                              uint32_t* retries) {
    QLOG_INFO(QUELT_DEBUG_MBOX, "called ...\n");
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // retries is an in/out counter; data may be null only for an empty message.
    if (count > 0 && data == nullptr) return quelt::check_pointer(data, "data", __func__);
    if (quelt_status s = quelt::check_pointer(retries, "retries", __func__); s != E_QUELT_OK)
        return s;
    if (count > max_write_words) {
        QLOG_ERROR("mem_count (%d) exceeds max allowed payload (%d)\n", count, 0xFFFF);
        return E_QUELT_MSG_TOO_LONG;
    }
    // Header and payload are built once, and the same message is sent again after each busy
    // answer.
    std::vector<quelt_msg> msg(count + 1);
    msg[0] = quelt_header_create(QUELT_CMD_WRITE, 0, static_cast<uint16_t>(count), 0);
    if (count) std::memcpy(msg.data() + 1, data, count * sizeof(uint64_t));
    // Each busy answer waits 1 ms and uses one retry: with *retries 3, at most three sends happen
    // before E_QUELT_MBOX_TIMEOUT, and 0 allows one send like 1; on success *retries holds what
    // remains.
    for (;;) {
        bool busy = false;
        if (quelt_status s = send_once(m, msg, &busy); s != E_QUELT_OK) return s;
        if (!busy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (*retries > 0) --*retries;
        if (*retries == 0) {
            QLOG_INFO(QUELT_DEBUG_MBOX, "... returned with TIMEOUT\n");
            return E_QUELT_MBOX_TIMEOUT;
        }
    }
    QLOG_INFO(QUELT_DEBUG_MBOX, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}
}
