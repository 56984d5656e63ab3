// Helpers shared by the link backends.
#include "backends/link_helpers.h"

#include <algorithm>
#include <cstring>

#include "core/log_internal.h"

namespace quelt {

// Copies min(want, end - start) bytes and advances start. When start equals end it copies nothing
// and returns 0, which the PCIe read takes as the cue to wait for a new completion.
size_t ReadAhead::take(char* out, size_t want) {
    size_t n = std::min(want, end - start);
    std::memcpy(out, bytes + start, n);
    start += n;
    return n;
}

// With 8-byte words and got = 20, bytes 16 to 19 are kept and 16 is returned; got = 16 keeps
// nothing. The kept bytes are written from offset 0, so nothing may be buffered at the call.
size_t ReadAhead::keep_partial_word(const char* out, size_t got) {
    const size_t whole = got - got % sizeof(quelt_msg);
    std::memcpy(bytes, out + whole, got - whole);
    fill(got - whole);
    return whole;
}

void dump_words(const char* caller, const char* verb, const quelt_msg* words, uint32_t count) {
    if (!(quelt_get_debug_flags() & QUELT_DEBUG_BACKEND)) return;
    for (uint32_t i = 0; i < count; ++i)
        QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : %s(): %s word 0x%016llx ...\n", caller, verb,
                  static_cast<unsigned long long>(words[i]));
}

quelt_status internals_alloc_failed(const char* caller, quelt_status s) {
    QUELT_SAY(QUELT_LEVEL_ERROR,
              "ERROR   : %s(): failed to allocate memory for internal backend data\n", caller);
    return s;
}

void free_internals_slot(quelt_domain* d, const char* caller) {
    // A failed free is only logged, and the caller goes on as if the slot were gone.
    if (quelt_backend_internals_free(d) != E_QUELT_OK)
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): failed to free backend internal memory!\n",
                  caller);
}
}  // namespace quelt
