// The hook of the encryption virtual backend over the active backend's read and write.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "encryption/encryption_module.h"
#include "quelt/status.h"

namespace {
quelt_status swap_operations(quelt_domain* d, const char* function) {
    if (d == nullptr || d->backend_manager == nullptr) {
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): quelt_domain: bad pointer\n", function);
        return E_QUELT_ENCRYPTION_HOOK_FAILED;
    }
    quelt_backend* a = d->backend_manager->active_backend;
    quelt_backend* e = d->backend_manager->encryption_backend;
    if (a == nullptr || e == nullptr || a->read == nullptr || a->write == nullptr) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : %s(): quelt_domain->backend_manager->active_backend->write: bad "
                  "pointer\n",
                  function);
        return E_QUELT_ENCRYPTION_HOOK_FAILED;
    }
    auto show = [&] {
        QLOG_BACKEND_INFO_AS(function,
                             "active_backend->read = %p, active_backend->write = %p, "
                             "encryption_backend->read = %p, encryption_backend->write = %p\n",
                             reinterpret_cast<void*>(a->read), reinterpret_cast<void*>(a->write),
                             reinterpret_cast<void*>(e->read), reinterpret_cast<void*>(e->write));
    };
    show();
    std::swap(a->read, e->read);
    std::swap(a->write, e->write);
    show();
    return E_QUELT_OK;
}

// The physical operations, held by the encryption record while the hook is in place.
quelt_backend* physical(quelt_domain* d) {
    return d->backend_manager->encryption_backend;
}
}  // namespace

quelt_status quelt_backend_encryption_hook(quelt_domain* d) {
    EncryptionData* data = quelt_encryption_data(d);
    if (data == nullptr) {
        QLOG_ERROR("quelt_domain: bad pointer\n");
        return E_QUELT_ENCRYPTION_HOOK_FAILED;
    }
    if (data->hooked) return E_QUELT_OK;
    quelt_status s = swap_operations(d, __func__);
    if (s != E_QUELT_OK) return s;
    data->hooked = true;
    QLOG_INFO(QUELT_DEBUG_BACKEND, "QUELT Encryption write/read hook in place.\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_encryption_unhook(quelt_domain* d) {
    EncryptionData* data = quelt_encryption_data(d);
    if (data == nullptr) {
        QLOG_ERROR("quelt_domain: bad pointer\n");
        return E_QUELT_ENCRYPTION_HOOK_FAILED;
    }
    if (!data->hooked) return E_QUELT_OK;
    quelt_status s = swap_operations(d, __func__);
    if (s != E_QUELT_OK) return s;
    data->hooked = false;
    QLOG_INFO(QUELT_DEBUG_BACKEND, "QUELT Encryption write/read hook released.\n");
    return E_QUELT_OK;
}

// Enciphers a copy, so the caller's buffered words stay clear, and keeps the framing and the
// generators' positions of the last successful send: a failed commit hands the same clear words
// over again and they are enciphered exactly once more, in step with the modules. The copy is
// made in the pass that enciphers: clear stretches are copied, ciphered ones written enciphered.
quelt_status quelt_backend_encryption_write(quelt_domain* d, const quelt_msg* words,
                                            uint32_t count) {
    EncryptionData* data = quelt_encryption_data(d);
    std::shared_lock lock(data->lock);
    quelt::encryption::FrameTracker tx = data->tx;
    quelt::crypto::WordCipher down[QUELT_ENCRYPTION_MODULE_SLOTS];
    for (uint32_t i = 0; i < data->count; ++i) down[i] = data->module_list[i].downstream;
    const quelt_msg* out = words;
    quelt_msg* copy = nullptr;
    uint32_t copied = 0;  // words of `words` that are in `copy` so far
    try {
        tx.scan(
            words, count,
            [&](const quelt_addr_t* a) { return quelt_encryption_module_find(data, a); },
            [&](int m, uint32_t begin, uint32_t end) {
                if (copy == nullptr) {
                    if (data->scratch.size() < count) data->scratch.resize(count);
                    copy = data->scratch.data();
                    out = copy;
                }
                std::copy(words + copied, words + begin, copy + copied);
                quelt_encryption_crypt_copy(words, copy, static_cast<int>(begin),
                                            static_cast<int>(end) - 1, &down[m]);
                copied = end;
            });
    } catch (const std::bad_alloc&) {
        QLOG_ERROR("no memory for %u words to encrypt\n", count);
        return E_QUELT_OUT_OF_MEM;
    }
    if (copy != nullptr) std::copy(words + copied, words + count, copy + copied);
    quelt_status s = physical(d)->write(d, out, count);
    if (s != E_QUELT_OK) return s;
    data->tx = tx;
    for (uint32_t i = 0; i < data->count; ++i) data->module_list[i].downstream = down[i];
    return E_QUELT_OK;
}

namespace {
// Deciphers `n` words just read, continuing the framing of the words before them.
void decipher(quelt_domain* d, quelt_msg* words, uint32_t n) {
    EncryptionData* data = quelt_encryption_data(d);
    auto* state = static_cast<EncryptionReadState*>(quelt_backend_get_encryption_internals(d));
    std::shared_lock lock(data->lock);
    state->rx.scan(
        words, n, [&](const quelt_addr_t* a) { return quelt_encryption_module_find(data, a); },
        [&](int m, uint32_t begin, uint32_t end) {
            quelt_encryption_crypt(words, static_cast<int>(begin), static_cast<int>(end) - 1,
                                   &data->module_list[m].upstream);
        });
    QLOG_INFO(QUELT_DEBUG_BACKEND, "function complete, msglen_left = %d\n", state->rx.left);
}

// Long reads go to the link in pieces of this many words, each deciphered as soon as it is in:
// the sender enciphers the next piece meanwhile, rather than each side working through a
// whole message while the other waits.
constexpr uint32_t kDecipherPieceWords = 8 * 1024;
}  // namespace

quelt_status quelt_backend_encryption_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count) {
    QLOG_INFO(QUELT_DEBUG_BACKEND,
              "QUELT read via encryption virtual backend. Number of words = %d.\n", *count);
    const uint32_t want = *count;
    uint32_t got = 0;
    quelt_status s = E_QUELT_OK;
    while (got < want) {
        const uint32_t ask = std::min(want - got, kDecipherPieceWords);
        uint32_t n = ask;
        s = physical(d)->read(d, buffer + got, &n);
        QLOG_INFO(QUELT_DEBUG_BACKEND, "Received data from physical backend, msg_len = %d\n", n);
        if (s != E_QUELT_OK) break;
        if (n != 0) decipher(d, buffer + got, n);
        got += n;
        if (n < ask) break;  // the link went quiet or a stop is due: hand back what came
    }
    *count = got;
    // Words that came before a failure are handed out; the link reports the failure again on
    // the next read.
    return got != 0 ? E_QUELT_OK : s;
}
