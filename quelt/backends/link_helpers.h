// Pieces shared by the serial, TCP server and PCIe backends: their internals record in the
// registry's slot, the read-ahead buffer, and the word dumps of the debug output.
#ifndef QUELT_BACKENDS_LINK_HELPERS_H
#define QUELT_BACKENDS_LINK_HELPERS_H

#include <chrono>
#include <cstddef>
#include <new>

#include "quelt/backend.h"
#include "quelt/status.h"
#include "quelt/types.h"

namespace quelt {

// Bytes read ahead of the words asked for, so a header read and the read of the words behind
// it usually cost one system call between them.
struct ReadAhead {
    static constexpr size_t kSize = 64 * 1024;
    size_t start = 0;
    size_t end = 0;
    char bytes[kSize];
    // Moves up to `want` buffered bytes to `out`; returns how many.
    size_t take(char* out, size_t want);
    // Marks the first `n` bytes of `bytes` as fresh.
    void fill(size_t n) {
        start = 0;
        end = n;
    }
    // A read that must return before its last word is complete (a stop request, a quiet link,
    // its budget spent) hands back the whole words among the `got` bytes at `out` and keeps the
    // started word's bytes here, so the next read goes on with it and the stream stays framed.
    // Call it only with nothing buffered.
    size_t keep_partial_word(const char* out, size_t got);
};

// How long one read may go on collecting the pieces of its words before it hands back what it
// has: whoever reads then looks at its deadline and at a stop request between reads, however
// slowly the peer sends. A quiet link ends the read sooner, at the link's read time-out.
class ReadBudget {
  public:
    explicit ReadBudget(int ms) : ms_(ms) {}
    // Called after each receive that left the read short; starts the clock at the first.
    bool spent() {
        const auto now = std::chrono::steady_clock::now();
        if (start_ == std::chrono::steady_clock::time_point{}) start_ = now;
        return now - start_ >= std::chrono::milliseconds(ms_);
    }

  private:
    int ms_;
    std::chrono::steady_clock::time_point start_{};
};

// "INFO    : <caller>(): <verb> word 0x... ...\n" for each word, at debug bit 0x2.
void dump_words(const char* caller, const char* verb, const quelt_msg* words, uint32_t count);

// Logs the registry's allocation failure for `caller` and returns its status.
quelt_status internals_alloc_failed(const char* caller, quelt_status s);

// The backend's internals: a C++ record whose pointer lives in the registry's slot, so the
// record can hold threads, locks and atomics. Created by the open, destroyed by the close.
template <class T>
quelt_status create_internals(quelt_domain* d, const char* caller, T** out) {
    quelt_status s = quelt_backend_internals_malloc(d, sizeof(T*));
    T* in = s == E_QUELT_OK ? new (std::nothrow) T() : nullptr;
    if (in == nullptr) {
        if (s == E_QUELT_OK) quelt_backend_internals_free(d);
        return internals_alloc_failed(caller, s == E_QUELT_OK ? E_QUELT_OUT_OF_MEM : s);
    }
    *static_cast<T**>(quelt_backend_get_internals(d)) = in;
    *out = in;
    return E_QUELT_OK;
}

template <class T>
T* get_internals(quelt_domain* d) {
    void* slot = quelt_backend_get_internals(d);
    return slot ? *static_cast<T**>(slot) : nullptr;
}

// Frees the registry's slot, logging a failure for `caller`.
void free_internals_slot(quelt_domain* d, const char* caller);

template <class T>
void destroy_internals(quelt_domain* d, const char* caller) {
    delete get_internals<T>(d);
    free_internals_slot(d, caller);
}
}  // namespace quelt

#endif
