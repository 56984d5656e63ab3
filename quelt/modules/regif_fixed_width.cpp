// Fixed-width forms of the register-interface client.
#include "quelt/regif.h"

namespace {
// Every fixed-width form, read or acknowledged write, waits up to the module answer timeout.
constexpr uint32_t bound = QUELT_MODULE_ANSWER_TIMEOUT_MS;
}

extern "C" {
// `n` counts registers of the fixed width, so the buffer must hold `n` elements of its type.
quelt_status quelt_regif_read_16(quelt_module* m, uint16_t addr, uint16_t n, uint16_t* data) {
    return quelt_regif_read(m, addr, n, data, 16, bound);
}
quelt_status quelt_regif_read_32(quelt_module* m, uint16_t addr, uint16_t n, uint32_t* data) {
    return quelt_regif_read(m, addr, n, data, 32, bound);
}
quelt_status quelt_regif_read_64(quelt_module* m, uint16_t addr, uint16_t n, uint64_t* data) {
    return quelt_regif_read(m, addr, n, data, 64, bound);
}
quelt_status quelt_regif_write_16(quelt_module* m, uint16_t addr, uint16_t n,
                                  const uint16_t* data) {
    // The 16-, 32- and 64-bit write forms all ask for an acknowledgement and wait for it.
    return quelt_regif_write(m, addr, n, data, 16, true, bound);
}
quelt_status quelt_regif_write_32(quelt_module* m, uint16_t addr, uint16_t n,
                                  const uint32_t* data) {
    return quelt_regif_write(m, addr, n, data, 32, true, bound);
}
quelt_status quelt_regif_write_64(quelt_module* m, uint16_t addr, uint16_t n,
                                  const uint64_t* data) {
    return quelt_regif_write(m, addr, n, data, 64, true, bound);
}
quelt_status quelt_regif_write_16_noack(quelt_module* m, uint16_t addr, uint16_t n,
                                        const uint16_t* data) {
    // The only form without an acknowledgement: it returns as soon as the message is written,
    // without waiting for the module.
    return quelt_regif_write(m, addr, n, data, 16, false, bound);
}
}
