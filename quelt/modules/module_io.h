// Request/answer helpers shared by the module clients.
#ifndef QUELT_MODULES_MODULE_IO_H
#define QUELT_MODULES_MODULE_IO_H

#include "quelt/domain.h"
#include "quelt/identify.h"

namespace quelt {
// Reads the module's answer: bounded by `timeout_ms`, or without limit when it is 0.
inline quelt_status read_answer(const quelt_module* m, quelt_msg* buffer, uint16_t max_words,
                                uint32_t timeout_ms) {
    return timeout_ms ? quelt_read_timeout(m->domain, m->address, buffer, max_words, timeout_ms)
                      : quelt_read(m->domain, m->address, buffer, max_words);
}
}  // namespace quelt

#endif
