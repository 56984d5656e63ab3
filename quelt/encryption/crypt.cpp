// The stream cipher applied to message words.
#include "core/log_internal.h"
#include "encryption/encryption_module.h"
#include "quelt/status.h"

using quelt::crypto::WordCipher;

namespace {
// Checks the generator before the words, so when both pointers are null the logged message names
// the ds pointer; either null gives E_QUELT_CRYPTO_ERR.
quelt_status check(const quelt_msg* words, const WordCipher* ds, const char* function) {
    if (ds == nullptr) {
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): Bad ds pointer.\n", function);
        return E_QUELT_CRYPTO_ERR;
    }
    if (words == nullptr) {
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): Bad quelt_msg pointer.\n", function);
        return E_QUELT_CRYPTO_ERR;
    }
    return E_QUELT_OK;
}

// The per-word trace shows clear and ciphered message words, never keystream or key bytes.
void crypt_traced(const quelt_msg* from, quelt_msg* w, WordCipher* ds, const char* function) {
    // The clear value is saved first because `from` and `w` may be the same word (the in-place and
    // single-word paths), so the trace can still show it after `*w` is overwritten.
    const quelt_msg before = *from;
    *w = ds->crypt_word(before);
    QUELT_SAY(QUELT_LEVEL_INFO,
              "INFO    : %s(): Before crypt: 0x%016llx , after crypt: 0x%016llx\n", function,
              static_cast<unsigned long long>(before), static_cast<unsigned long long>(*w));
}

// Both pointers are checked, then the inclusive range [first, last] is ciphered. Without the
// backend debug flag it takes one bulk call. With the flag it goes word by word so each word is
// traced.
quelt_status crypt_from(const quelt_msg* src, quelt_msg* dst, int first, int last, WordCipher* ds,
                        const char* function) {
    if (quelt_status s = check(src, ds, function); s != E_QUELT_OK) return s;
    if (quelt_status s = check(dst, ds, function); s != E_QUELT_OK) return s;
    // An empty range touches nothing, so a caller passing end - 1 with begin == end gets OK.
    if (last < first) return E_QUELT_OK;
    if (!(quelt_get_debug_flags() & QUELT_DEBUG_BACKEND)) {
        // The count is taken after the `last < first` check, so it is never negative: first = 2,
        // last = 5 gives 4 words, read from src + 2 and written to dst + 2.
        ds->xor_words_from(src + first, dst + first, static_cast<size_t>(last - first) + 1);
        return E_QUELT_OK;
    }
    QLOG_BACKEND_INFO_AS(function, "Crypto operation using Trivium on quelt_msg[%d to %d]:\n",
                         first, last);
    for (int i = first; i <= last; ++i) crypt_traced(&src[i], &dst[i], ds, function);
    return E_QUELT_OK;
}
}  // namespace

// In-place form: source and destination are the same array.
quelt_status quelt_encryption_crypt(quelt_msg* words, int first, int last, WordCipher* ds) {
    return crypt_from(words, words, first, last, ds, __func__);
}

quelt_status quelt_encryption_crypt_copy(const quelt_msg* src, quelt_msg* dst, int first, int last,
                                         WordCipher* ds) {
    return crypt_from(src, dst, first, last, ds, __func__);
}

// Same split between the bulk and traced paths as for a range, for one word in place.
quelt_status quelt_encryption_crypt_single(quelt_msg* word, WordCipher* ds) {
    if (quelt_status s = check(word, ds, __func__); s != E_QUELT_OK) return s;
    if (!(quelt_get_debug_flags() & QUELT_DEBUG_BACKEND)) {
        *word = ds->crypt_word(*word);
        return E_QUELT_OK;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "Crypto operation using Trivium on single quelt word.\n");
    crypt_traced(word, word, ds, __func__);
    return E_QUELT_OK;
}
