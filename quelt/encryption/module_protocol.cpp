// The encryption modules' own protocol: identify, configure and reset (command 0x07).
#include <cstring>
#include <mutex>

#include "core/log_internal.h"
#include "encryption/encryption_module.h"
#include "quelt/domain.h"
#include "quelt/identify.h"
#include "quelt/msg.h"
#include "quelt/status.h"

using quelt::crypto::CipherKeyIv;

namespace {
// Sent in the header's parameter field to choose the operation the module runs under command
// QUELT_CMD_ENCRYPTION.
enum : uint8_t { kParamIdentify = 1, kParamConfigure = 2, kParamReset = 3 };
// Masks over the status word of a configure or reset answer: bit 0 means the module refused, bit 1
// means it holds a configuration.
enum : uint64_t { kStatusRefused = 1, kStatusConfigured = 2 };
// A configure or reset answer is read as the header plus one status word.
constexpr uint16_t kAnswerWords = 2;

const char* where(const quelt_encryption_module* m) {
    return quelt_addr_to_string(m->address);
}

// Writes a request to the module; logs a failure on behalf of `function`.
quelt_status send(quelt_domain* d, const quelt_encryption_module* m, uint8_t param,
                  const quelt_msg* payload, uint16_t n, const char* function) {
    // Room for the header plus at most three payload words, so n must not exceed 3; the configure
    // block is exactly 3.
    quelt_msg msg[1 + 3];
    msg[0] = quelt_header_create(QUELT_CMD_ENCRYPTION, param, n, 0);
    // With n of zero nothing is copied, which is why callers may pass a null payload.
    if (n) std::memcpy(msg + 1, payload, n * sizeof(quelt_msg));
    quelt_status s = quelt_write(d, m->address, msg);
    if (s != E_QUELT_OK)
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): quelt_write failed with quelt_status %d\n",
                  function, s);
    return s;
}

// Reads the answer of a configure or reset: E_QUELT_OK with the status word, or the failure
// logged with `what` ("CONF"/"RESET") wording.
quelt_status read_status_word(quelt_domain* d, const quelt_encryption_module* m,
                              uint32_t timeout_ms, bool conf, uint64_t* status,
                              const char* function) {
    // Zeroed so that word 1 holds no stack leftovers when fewer words arrive.
    quelt_msg answer[kAnswerWords] = {};
    quelt_status s = quelt_read_timeout(d, m->address, answer, kAnswerWords, timeout_ms);
    // A timeout gets its own operation-specific message. Every failure is returned unchanged, and
    // the callers map it to their own error code.
    if (s == E_QUELT_TIMEOUT) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  conf ? "ERROR   : CONF ENCRYPTION: no config response from module at address "
                         "'%s'!\n"
                       : "ERROR   : RESET ENCRYPTION: no reset response from module at address "
                         "'%s'!\n",
                  where(m));
        return s;
    }
    if (s != E_QUELT_OK) {
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): quelt_read failed with quelt_status %d\n",
                  function, s);
        return s;
    }
    // A length of zero means the status word is missing; any length of 1 or more lets word 1 be
    // read as the status.
    if (quelt_header_get_length(answer) == 0) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  conf ? "ERROR   : %s(): conf encryption response from module at '%s' is too "
                         "short!\n"
                       : "ERROR   : %s(): reset encryption response from module at '%s' is too "
                         "short!\n",
                  function, where(m));
        return E_QUELT_MSG_INVALID;
    }
    *status = answer[1];
    return E_QUELT_OK;
}

// Unpacks an identify answer. Word 1 holds id (low 32 bits) and type (high 32 bits). Word 2 holds
// supported algorithms (bits 0-7), a configured flag (bit 8, stored as kStatusConfigured, else 0),
// init_key (bits 9-40) and module version (bits 41-48). For example, an info word of 0x1_0000_0103
// gives algorithms 0x03, status 2, init_key 0 and version 0.
void fill_from_identify(quelt_encryption_module* m, const quelt_msg* answer) {
    m->id = static_cast<uint32_t>(answer[1]);
    m->type = static_cast<uint32_t>(answer[1] >> 32);
    const quelt_msg info = answer[2];
    m->supp_algorithms = static_cast<uint8_t>(info);
    m->status = (info >> 8) & 1 ? static_cast<uint8_t>(kStatusConfigured) : uint8_t{0};
    m->init_key = static_cast<uint32_t>(info >> 9);
    m->module_version = static_cast<uint8_t>(info >> 41);
}
}  // namespace

quelt_status quelt_identify_encryption_scan_subtree(quelt_domain* d, quelt_encryption_module* m,
                                                    uint32_t timeout_ms) {
    QLOG_INFO(QUELT_DEBUG_ENCRYPTION_IDENTIFY,
              "trying to identify encryption module at address '%s'!\n", where(m));
    if (send(d, m, kParamIdentify, nullptr, 0, __func__) != E_QUELT_OK)
        return E_QUELT_IDENTIFY_ENCRYPTION_FAILED;
    // Sized for the longest identify answer and zeroed, so words the module did not send read as
    // 0.
    quelt_msg answer[QUELT_IDENTIFY_MAX_WORDS] = {};
    quelt_status s =
        quelt_read_timeout(d, m->address, answer, QUELT_IDENTIFY_MAX_WORDS, timeout_ms);
    if (s == E_QUELT_TIMEOUT) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : IDENTIFY ENCRYPTION: no quelt module found at address '%s' - "
                  "skipping!\n",
                  where(m));
        return E_QUELT_IDENTIFY_ENCRYPTION_FAILED;
    }
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_read failed with quelt_status %d\n", s);
        return E_QUELT_IDENTIFY_ENCRYPTION_FAILED;
    }
    const uint16_t len = quelt_header_get_length(answer);
    // Word 1 carries what the configuration needs, so an answer without it is as short as none.
    if (len < 2) {
        QLOG_ERROR("identify encryption response from module at '%s' is too short!\n", where(m));
        return E_QUELT_IDENTIFY_ENCRYPTION_FAILED;
    }
    const auto id = static_cast<uint32_t>(answer[1]);
    const auto type = static_cast<uint32_t>(answer[1] >> 32);
    QLOG_INFO(QUELT_DEBUG_ENCRYPTION_IDENTIFY,
              "detected module at %s, id is %08x, type is %08x, identify info length is %d\n",
              where(m), id, type, len);
    // A module of another type fails identification and leaves *m unfilled, because
    // fill_from_identify runs only after this check.
    if (type != QUELT_MODULE_ENCRYPTION) return E_QUELT_IDENTIFY_ENCRYPTION_FAILED;
    QLOG_INFO(QUELT_DEBUG_ENCRYPTION_IDENTIFY, "identified ENCRYPTION MODULE at address '%s'!\n",
              where(m));
    fill_from_identify(m, answer);
    QLOG_INFO(QUELT_DEBUG_ENCRYPTION_IDENTIFY,
              "supported algorithms 0x%02x, status %d, module version %d\n", m->supp_algorithms,
              m->status, m->module_version);
    return E_QUELT_OK;
}

quelt_status quelt_encryption_init_module_conf_algo(quelt_encryption_module* m) {
    if (m == nullptr) return E_QUELT_CONF_ENCRYPTION_FAILED;
    // The key and IV come from the init_key that identify stored, so identify must run first. They
    // are wiped once the configuration cipher holds them.
    CipherKeyIv k = quelt::crypto::cipher_config_key_iv(m->init_key);
    m->conf.init(k);
    k.wipe();
    QLOG_INFO(QUELT_DEBUG_BACKEND, "configuration key of encryption module at %s is in place\n",
              where(m));
    return E_QUELT_OK;
}

quelt_status quelt_encryption_init_module_comm_algo(quelt_encryption_module* m) {
    if (m == nullptr) return E_QUELT_CONF_ENCRYPTION_FAILED;
    // Both directions start from the same key and IV, built from comm_key. That is the same key
    // quelt_conf_encryption sends in its block.
    CipherKeyIv k = quelt::crypto::cipher_comm_key_iv(m->comm_key);
    m->downstream.init(k);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "downstream key of encryption module at %s is in place\n",
              where(m));
    m->upstream.init(k);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "upstream key of encryption module at %s is in place\n",
              where(m));
    // Wiped only after both ciphers are initialised, because both use k.
    k.wipe();
    return E_QUELT_OK;
}

// Word w takes bytes 8w..8w+7, with the first byte most significant. The first three bytes stay
// zero, so block[0] is 0x000000 followed by the first five key bytes. Byte 23, the algorithm, ends
// up as the low byte of block[2].
void quelt_encryption_config_block(const quelt_encryption_module* m, quelt_msg block[3]) {
    // 21 bytes (key, then algorithm) right-aligned, most significant byte first, in 24.
    uint8_t bytes[24] = {};
    std::memcpy(bytes + 3, m->comm_key, quelt::crypto::kCommKeyBytes);
    bytes[23] = m->algorithm;
    for (int w = 0; w < 3; ++w) {
        block[w] = 0;
        for (int b = 0; b < 8; ++b) block[w] = block[w] << 8 | bytes[8 * w + b];
    }
    // Clears the plain copy of the key on the stack.
    explicit_bzero(bytes, sizeof bytes);
}

quelt_status quelt_conf_encryption(quelt_domain* d, quelt_encryption_module* m,
                                   uint32_t timeout_ms) {
    quelt_msg block[3];
    quelt_encryption_config_block(m, block);
    // The block is encrypted with the configuration cipher, so
    // quelt_encryption_init_module_conf_algo must have set m->conf first.
    m->conf.xor_words(block, 3);
    quelt_status s = send(d, m, kParamConfigure, block, 3, __func__);
    // The block is wiped right after sending, whether or not the write succeeded.
    explicit_bzero(block, sizeof block);
    if (s != E_QUELT_OK) return E_QUELT_CONF_ENCRYPTION_FAILED;
    uint64_t status = 0;
    if (read_status_word(d, m, timeout_ms, true, &status, __func__) != E_QUELT_OK)
        return E_QUELT_CONF_ENCRYPTION_FAILED;
    // Only the configured bit is kept in m->status; the refused bit is not stored.
    m->status = status & kStatusConfigured;
    // A status of 2 is the only success. Status 3, or any status without bit 1 such as 0 or 1, is
    // reported as already configured.
    if ((status & kStatusRefused) || !(status & kStatusConfigured))
        return E_QUELT_CONF_ENCRYPTION_ALREADY_CONFIGURED;
    // The communication ciphers are built only after the module accepted the key, so a refusal
    // leaves them untouched.
    if ((s = quelt_encryption_init_module_comm_algo(m)) != E_QUELT_OK) {
        QLOG_ERROR(
            "Configuration of module succeded but initialization of comm algortihms "
            "failed.\n");
        return s;
    }
    return E_QUELT_OK;
}

quelt_status quelt_reset_encryption_module(quelt_domain* d, quelt_encryption_module* m,
                                           uint32_t timeout_ms) {
    if (send(d, m, kParamReset, nullptr, 0, __func__) != E_QUELT_OK)
        return E_QUELT_RST_ENCRYPTION_FAILED;
    uint64_t status = 0;
    if (read_status_word(d, m, timeout_ms, false, &status, __func__) != E_QUELT_OK)
        return E_QUELT_RST_ENCRYPTION_FAILED;
    m->status = status & kStatusConfigured;
    // Reset counts only when both bits are clear (status 0). Status 1, 2 or 3 all mean the module
    // did not reset.
    if (status & (kStatusRefused | kStatusConfigured)) {
        QLOG_ERROR("Encryption module failed to reset, possible hardware failure.\n");
        return E_QUELT_RST_ENCRYPTION_FAILED;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "Encryption module reports successful reset.\n");
    // The configuration cipher is rebuilt from init_key so that the next configure encrypts from a
    // fresh cipher state.
    if (quelt_encryption_init_module_conf_algo(m) != E_QUELT_OK) {
        QLOG_ERROR("Unable to re-initialize crypto algorithm on host side.\n");
        return E_QUELT_RST_ENCRYPTION_FAILED;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "Reset of crypto algorithm (conf) on host side successful.\n");
    EncryptionData* data = quelt_encryption_data(d);
    int index;
    {
        std::shared_lock lock(data->lock);
        index = quelt_encryption_module_find(data, m->address);
    }
    // A module missing from the registry completes the reset with E_QUELT_OK.
    if (index < 0) return E_QUELT_OK;
    QLOG_INFO(QUELT_DEBUG_BACKEND,
              "Encryption module is registered in the list (#%d), removing...\n", index);
    // The cast is sound because index was checked to be non-negative. A removal failure is logged
    // and returned as the reset's status.
    quelt_status s = quelt_encryption_module_remove(d, static_cast<uint32_t>(index));
    if (s != E_QUELT_OK)
        QLOG_ERROR("Encryption module #%d found in the list but failed to remove.\n", index);
    return s;
}
