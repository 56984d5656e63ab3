// Lock module client: request and release of the hardware lock.
#include "quelt/lock.h"

#include "modules/client_log.h"
#include "modules/module_checks.h"
#include "modules/module_io.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Values of the answer's payload word; any other value is reported as an internal error.
constexpr uint64_t lock_granted = 1;
constexpr uint64_t lock_denied = 2;

// `answered`: the module answers the message, and the caller reads that answer next.
quelt_status send(quelt_module* m, const quelt_msg* msg, bool answered, const char* caller) {
    QLOG_INFO_AS(QUELT_DEBUG_LOCK, caller,
                 "to request lock (quelt module address %s): called ...\n",
                 quelt_addr_to_string(m->address));
    // Only a message that gets an answer goes through write_request, which announces it so that a
    // late answer meant for an earlier reader is dropped; the release goes out as a plain write.
    quelt_status s =
        answered ? quelt::write_request(m, msg) : quelt_write(m->domain, m->address, msg);
    if (s != E_QUELT_OK) {
        QLOG_ERROR_AS(caller, "quelt_write failed with code %d\n", s);
        return s;
    }
    QLOG_INFO_AS(QUELT_DEBUG_LOCK, caller, "quelt_write -> ok\n");
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

quelt_status quelt_lock_request(quelt_module* m, uint32_t timeout_low, uint32_t timeout_high) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // The request is a read command with one payload word holding the time-out, timeout_high in
    // the upper 32 bits and timeout_low in the lower 32.
    const quelt_msg request[2] = {quelt_header_create(QUELT_CMD_READ, 0, 1, 0),
                                  (uint64_t{timeout_high} << 32) | timeout_low};
    if (quelt_status s = send(m, request, true, __func__); s != E_QUELT_OK) return s;
    quelt_msg answer[2] = {};
    // The answer buffer holds the header and one payload word; the wait is bounded by the default
    // answer time-out.
    quelt_status s = quelt::read_answer(m, answer, 2, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_read (data) failed with code %d\n", s);
        return s;
    }
    // An answer without payload leaves the word cleared, which is neither granted nor denied.
    if (answer[1] == lock_granted) {
        QLOG_INFO(QUELT_DEBUG_LOCK, "... lock granted\n");
        return E_QUELT_OK;
    }
    if (answer[1] == lock_denied) {
        QLOG_INFO(QUELT_DEBUG_LOCK, "... lock denied\n");
        return E_QUELT_LOCK_DENIED;
    }
    QLOG_ERROR("... invalid response from quelt_lock module\n");
    return E_QUELT_INTERNAL_ERROR;
}

quelt_status quelt_lock_release(quelt_module* m) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    const quelt_msg release = quelt_header_create(QUELT_CMD_WRITE, 0, 0, 0);
    // Release needs no answer and is a write command with no payload.
    return send(m, &release, false, __func__);
}
}
