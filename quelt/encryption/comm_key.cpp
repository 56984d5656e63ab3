// Communication keys: from the configuration text or from the secure random source.
// The keys are made while the encryption backend opens: its lines speak for that operation.
#define QLOG_FUNCTION "quelt_backend_encryption_open"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/log_internal.h"
#include "encryption/encryption_module.h"
#include "quelt/status.h"

namespace {
// Returns -1 for anything that is not a hex digit; both letter cases are accepted.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

ssize_t system_random(void* buf, size_t n, unsigned flags) {
    return getrandom(buf, n, flags);
}

// Has the signature of getrandom. It can be swapped through quelt_encryption_set_random_source,
// where a null source brings back the system one.
quelt_random_source g_random = system_random;
}  // namespace

void quelt_encryption_set_random_source(quelt_random_source source) {
    g_random = source ? source : system_random;
}

quelt_status quelt_encryption_comm_key_from_text(const char* text, uint8_t key[20]) {
    constexpr size_t kDigits = 2 * quelt::crypto::kCommKeyBytes;
    // Zeroed first, so shorter text fills only the leading bytes. For example, "A1F" gives
    // key[0]=0xA1 and key[1]=0xF0, and the rest stays zero.
    std::memset(key, 0, quelt::crypto::kCommKeyBytes);
    const size_t n = text ? std::strlen(text) : 0;
    if (n > kDigits) {
        QLOG_ERROR("key has %zu characters, at most %zu hexadecimal digits are allowed\n", n,
                   kDigits);
        return E_QUELT_WRONG_PARAMETER;
    }
    for (size_t i = 0; i < n; ++i) {
        const int v = hex_value(text[i]);
        if (v < 0) {
            // The text is key material: say where it is wrong, never what it holds.
            std::memset(key, 0, quelt::crypto::kCommKeyBytes);
            QLOG_ERROR("key holds a character that is not a hexadecimal digit at position %zu\n",
                       i + 1);
            return E_QUELT_WRONG_PARAMETER;
        }
        // An even position fills the high nibble and an odd one the low nibble of byte i/2.
        key[i / 2] |= static_cast<uint8_t>(i % 2 ? v : v << 4);
    }
    return E_QUELT_OK;
}

quelt_status quelt_encryption_comm_key_random(uint8_t key[20]) {
    size_t got = 0;
    // Loops because a read may return fewer bytes than asked. EINTR is retried; zero or any other
    // error zeroes the key and fails.
    while (got < quelt::crypto::kCommKeyBytes) {
        const ssize_t k = g_random(key + got, quelt::crypto::kCommKeyBytes - got, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            std::memset(key, 0, quelt::crypto::kCommKeyBytes);
            QLOG_ERROR("secure random source failed (errno %d): no communication key\n", errno);
            return E_QUELT_CONF_ENCRYPTION_FAILED;
        }
        got += static_cast<size_t>(k);
    }
    return E_QUELT_OK;
}
