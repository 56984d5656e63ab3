// Request/answer helpers shared by the module clients.
#ifndef QUELT_MODULES_MODULE_IO_H
#define QUELT_MODULES_MODULE_IO_H

#include "core/answers.h"
#include "quelt/domain.h"
#include "quelt/identify.h"
#include "quelt/status.h"

namespace quelt {
// Sends a request whose one answer the caller reads next with read_answer. The answer is
// announced first, so one that comes late for an earlier reader of the module (after its
// time-out) is dropped rather than taken for this request's.
inline quelt_status write_request(const quelt_module* m, const quelt_msg* msg) {
    expect_answers(m->domain, m->address, 1);
    const quelt_status s = quelt_write(m->domain, m->address, msg);
    if (s != E_QUELT_OK) forget_answers(m->domain, m->address, 1);
    return s;
}

// Reads the answer to write_request: bounded by `timeout_ms`, or without limit when it is 0.
inline quelt_status read_answer(const quelt_module* m, quelt_msg* buffer, uint16_t max_words,
                                uint32_t timeout_ms) {
    return read_expected(m->domain, m->address, buffer, max_words, timeout_ms);
}
}  // namespace quelt

#endif
