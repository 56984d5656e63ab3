// AXI master client: pipelined write and read batches and their answers.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/answers.h"
#include "modules/axim_internal.h"
#include "modules/client_log.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
struct WriteLock {
    quelt_domain* d;
    explicit WriteLock(quelt_domain* domain) : d(domain) { quelt_write_lock(d); }
    ~WriteLock() { quelt_write_unlock(d); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
};

// Every request of a batch passes the AXI rules before any of it is sent, so a refused request
// leaves no half batch on the link and no answers the caller would not collect.
quelt_status check_all(const quelt_axim* h, uint8_t cmd, uint8_t last_cmd,
                       const quelt_axi_request* r, uint32_t count, uint32_t* prefix,
                       uint32_t* suffix, const char* caller) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t p = 0, s = 0;
        const uint8_t c = i + 1 == count ? last_cmd : cmd;
        quelt_status st = quelt::axim::check_request(h, c, &r[i], &p, &s, caller);
        if (st != E_QUELT_OK) return st;
        if (prefix) prefix[i] = p, suffix[i] = s;
    }
    return E_QUELT_OK;
}

// One write message, whole under the write lock: no other writer's words come between its
// header and its last data word.
quelt_status enqueue_write(quelt_axim* h, uint8_t cmd, const quelt_axi_request* r) {
    uint32_t prefix = 0, suffix = 0;
    quelt::axim::lanes_of(r, &prefix, &suffix);
    WriteLock lock(h->module->domain);
    return quelt::axim::put_write(h, cmd, r, prefix, "axim_write_multi");
}

// Commits a batch whose `answers` answers the caller reads next; they are announced before the
// first word goes out and given up again when the batch cannot be sent.
quelt_status commit(quelt_axim* h, uint32_t answers, const char* caller) {
    WriteLock lock(h->module->domain);
    quelt_status s = quelt_write_commit(h->module->domain);
    if (s == E_QUELT_OK) return s;
    quelt::forget_answers(h->module->domain, h->module->address, answers);
    QLOG_ERROR_AS(caller, "Failed to send QUELT message. Error code %d\n", s);
    return E_AXI_QUELT_ERR;
}

// Reads one answer of the AXI master; logs and maps a failure of the read.
quelt_status receive(quelt_axim* h, quelt_msg* buffer, uint16_t max_words, const char* caller) {
    quelt_status s = quelt::read_expected(h->module->domain, h->module->address, buffer, max_words,
                                          QUELT_MODULE_ANSWER_TIMEOUT_MS);
    if (s == E_QUELT_OK) return s;
    if (s == E_QUELT_TIMEOUT)
        QLOG_ERROR_AS(caller, "No message received from address '%s' - skipping!\n",
                      quelt_addr_to_string(h->module->address));
    return E_AXI_QUELT_ERR;
}

// The checks of a read answer's header against its request; the data is not looked at.
quelt_status check_read_answer(quelt_msg header, const quelt_axi_request* r, uint32_t prefix,
                               uint32_t suffix) {
    const int cmd = quelt_header_get_cmd(&header);
    if (cmd != AXIM_CMD_READ) {
        QLOG_ERROR_AS("axim_read_recv_msg",
                      "Bad message from AXI master (QUELT command ID=%d, expected %d)\n", cmd,
                      AXIM_CMD_READ);
        return E_AXI_QUELT_ERR;
    }
    const uint16_t length = quelt_header_get_length(&header);
    const uint64_t expected = uint64_t{prefix} + r->size + suffix;
    if (uint64_t{length} * 8 != expected) {
        QLOG_ERROR_AS("axim_read_recv_msg",
                      "Bad message from AXI master (QUELT payload length=%d, expected %d)\n",
                      length, static_cast<int>(expected));
        return E_AXI_QUELT_ERR;
    }
    // The read status sits in header bits 14-17.
    const int status = static_cast<int>((header >> 14) & 0xF);
    if (status > 1) {
        QLOG_ERROR_AS("axim_read_recv_msg", "AXI Write failed with error %d\n", status);
        return E_AXI_WRITE_ERR;
    }
    return E_QUELT_OK;
}

// Where each answer of a group goes: its header to `headers`, its data bytes (the lanes before
// the first byte skipped) straight into the request's buffer.
void answer_places(const quelt_axi_request* r, const uint32_t* prefix, uint32_t count,
                   quelt_msg* headers, quelt::answers::Dest* to) {
    for (uint32_t i = 0; i < count; ++i) {
        to[i].header = &headers[i];
        to[i].payload = r[i].data;
        to[i].payload_bytes = r[i].size;
        to[i].payload_skip = prefix[i];
    }
}

// Sends the read commands of a group back to back, in one commit.
quelt_status send_reads(quelt_axim* h, const quelt_axi_request* r, const uint32_t* prefix,
                        uint32_t count) {
    quelt_status s = E_QUELT_OK;
    {
        WriteLock lock(h->module->domain);
        for (uint32_t i = 0; i < count && s == E_QUELT_OK; ++i)
            s = quelt::axim::put_read(h, &r[i], prefix[i], "axim_read_multi");
    }
    if (s != E_QUELT_OK) return s;
    WriteLock lock(h->module->domain);
    s = quelt_write_commit(h->module->domain);
    if (s != E_QUELT_OK)
        QLOG_ERROR_AS("axim_read_multi", "Failed to send QUELT message. Error code %d\n", s);
    return s == E_QUELT_OK ? s : E_AXI_QUELT_ERR;
}

// One group of reads: every answer has its place in line before the commands go out, so each is
// copied straight into its request's buffer as it comes, and the group is taken in order. After
// a bad answer the answers still to come are given up, so the next call starts clean; a burst
// that fails leaves its buffer undefined.
quelt_status read_group(quelt_axim* h, quelt_axi_request* r, uint32_t count) {
    uint32_t prefix[AXIM_READ_GROUP], suffix[AXIM_READ_GROUP];
    quelt_status s =
        check_all(h, AXIM_CMD_READ, AXIM_CMD_READ, r, count, prefix, suffix, "axim_read_multi");
    if (s != E_QUELT_OK) return s;
    quelt_msg headers[AXIM_READ_GROUP];
    quelt::answers::Dest to[AXIM_READ_GROUP];
    answer_places(r, prefix, count, headers, to);
    quelt::AnswerGroup answers(h->module->domain, h->module->address, to, count);
    if (!answers.ready()) return E_QUELT_OUT_OF_MEM;
    if ((s = send_reads(h, r, prefix, count)) != E_QUELT_OK) return s;
    quelt_status first = E_QUELT_OK;
    for (uint32_t i = 0; i < count; ++i) {
        s = answers.wait(i, QUELT_MODULE_ANSWER_TIMEOUT_MS);
        if (s == E_QUELT_TIMEOUT)
            QLOG_ERROR_AS("axim_read_recv_msg",
                          "No message received from address '%s' - skipping!\n",
                          quelt_addr_to_string(h->module->address));
        if (s == E_QUELT_OK)
            s = check_read_answer(headers[i], &r[i], prefix[i], suffix[i]);
        else
            s = E_AXI_QUELT_ERR;
        if (first == E_QUELT_OK) first = s;
        if (s == E_AXI_QUELT_ERR) break;  // no answer, or not an answer to these reads
    }
    return first;
}
}  // namespace

extern "C" {

quelt_status axim_write_multi(quelt_axim* h, const quelt_axi_request* r, uint32_t count, bool ack) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    if (count == 0) return E_QUELT_OK;
    if (r == nullptr) return E_AXI_WRONG_PARAM;
    const uint8_t last_cmd = ack ? AXIM_CMD_WRITE_ACK : AXIM_CMD_WRITE;
    quelt_status s = check_all(h, AXIM_CMD_WRITE, last_cmd, r, count, nullptr, nullptr, __func__);
    if (s != E_QUELT_OK) return s;
    if (ack) quelt::expect_answers(h->module->domain, h->module->address, 1);
    for (uint32_t i = 0; i < count && s == E_QUELT_OK; ++i)
        s = enqueue_write(h, i + 1 == count ? last_cmd : uint8_t{AXIM_CMD_WRITE}, &r[i]);
    if (s == E_QUELT_OK)
        s = commit(h, ack ? 1 : 0, __func__);
    else if (ack)
        quelt::forget_answers(h->module->domain, h->module->address, 1);
    if (s != E_QUELT_OK || !ack) return s;
    return axim_write_recv_ack(h);
}

quelt_status axim_write_recv_ack(quelt_axim* h) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    quelt_msg answer = 0;
    if (quelt_status s = receive(h, &answer, 1, __func__); s != E_QUELT_OK) return s;
    if (quelt_header_get_length(&answer) != 0) {
        QLOG_ERROR(
            "Acknowledge message for AXI write from module at '%s' has wrong size! Expected %d  "
            "Received %d\n",
            quelt_addr_to_string(h->module->address), 0, quelt_header_get_length(&answer));
        return E_AXI_WRONG_RESPONSE_LENGTH;
    }
    if (quelt_header_get_cmd(&answer) != AXIM_CMD_WRITE_ACK) {
        QLOG_ERROR("Wrong response received\n");
        return E_AXI_WRONG_RESPONSE_RECEIVED;
    }
    const int status = quelt_header_get_param(&answer) & 0xF;
    if (status > 1) {
        QLOG_ERROR("AXI Write failed with error %d\n", status);
        return E_AXI_WRITE_ERR;
    }
    return E_QUELT_OK;
}

quelt_status axim_read_multi(quelt_axim* h, quelt_axi_request* r, uint32_t count) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    if (count > 0 && r == nullptr) return E_AXI_WRONG_PARAM;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, AXIM_READ_GROUP);
        if (quelt_status s = read_group(h, r + done, n); s != E_QUELT_OK) return s;
        done += n;
    }
    return E_QUELT_OK;
}

quelt_status axim_read_recv_msg(quelt_axim* h, quelt_axi_request* r, uint32_t prefix,
                                uint32_t suffix) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    if (r == nullptr || r->data == nullptr || prefix > 7) return E_AXI_WRONG_PARAM;
    quelt_msg answer[AXIM_READ_MAX_WORDS];
    if (quelt_status s = receive(h, answer, AXIM_READ_MAX_WORDS, __func__); s != E_QUELT_OK)
        return s;
    if (quelt_status s = check_read_answer(answer[0], r, prefix, suffix); s != E_QUELT_OK) return s;
    std::memcpy(r->data, reinterpret_cast<const uint8_t*>(answer + 1) + prefix, r->size);
    return E_QUELT_OK;
}
}
