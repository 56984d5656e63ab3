/* Encryption modules of a domain: the per-module record, the list of configured modules and the
 * module protocol (identify, configure, reset), private to libquelt.
 *
 * The list lives in the domain's `encryption_data` from the domain open to its close. The open
 * (caller's thread) adds and removes entries under the exclusive side of `lock`; the encrypting
 * write (under the domain's write lock) and read (receive thread) hold its shared side while they
 * use the list, and touch only the downstream resp. upstream generator of an entry, so the two
 * directions run side by side.
 *
 * Key material (comm_key, the generators, init_key) never reaches a log or trace line. */
#ifndef QUELT_ENCRYPTION_ENCRYPTION_MODULE_H
#define QUELT_ENCRYPTION_ENCRYPTION_MODULE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <type_traits>
#include <vector>

#include "encryption/frame_tracker.h"
#include "quelt/types.h"
#include "word_cipher.h"

#define QUELT_ENCRYPTION_MODULE_SLOTS 10u
/* Wait for each answer of an encryption module during the domain open. */
#define QUELT_ENCRYPTION_ANSWER_TIMEOUT_MS 1000u

struct quelt_encryption_module {
    uint32_t id;
    uint32_t type;
    uint8_t module_version;
    quelt_addr_t address[QUELT_ADDR_SIZE];
    uint8_t supp_algorithms;
    uint8_t algorithm;
    uint8_t status;  // bit 1 of the last status word: 2 = configured
    uint32_t init_key;
    uint8_t comm_key[quelt::crypto::kCommKeyBytes];
    quelt::crypto::WordCipher conf;        // protects the configuration block
    quelt::crypto::WordCipher upstream;    // deciphers module-to-host words
    quelt::crypto::WordCipher downstream;  // enciphers host-to-module words
};
static_assert(std::is_trivially_copyable_v<quelt_encryption_module>);

/* The domain's encryption_data. */
struct EncryptionData {
    std::shared_mutex lock;
    uint32_t count = 0;
    quelt_encryption_module module_list[QUELT_ENCRYPTION_MODULE_SLOTS]{};
    bool hooked = false;
    // Write side: framing across commits, and the copy the words are enciphered in (the buffered
    // words stay clear so a failed commit can be handed over again).
    quelt::encryption::FrameTracker tx{};
    std::vector<quelt_msg> scratch;
};

/* Read-side state, the encryption backend's internals (receive thread only). */
struct EncryptionReadState {
    quelt::encryption::FrameTracker rx;
};

EncryptionData* quelt_encryption_data(quelt_domain* domain);
/* Index of the listed module at `address`, -1 for none (the last match in list order). Callers
 * hold `lock`. */
int quelt_encryption_module_find(const EncryptionData* data, const quelt_addr_t* address);

/* Module protocol; all run in the thread that opens the domain. */
quelt_status quelt_identify_encryption_scan_subtree(quelt_domain* domain,
                                                    quelt_encryption_module* module,
                                                    uint32_t timeout_ms);
quelt_status quelt_encryption_init_module_conf_algo(quelt_encryption_module* module);
quelt_status quelt_encryption_init_module_comm_algo(quelt_encryption_module* module);
quelt_status quelt_conf_encryption(quelt_domain* domain, quelt_encryption_module* module,
                                   uint32_t timeout_ms);
quelt_status quelt_reset_encryption_module(quelt_domain* domain, quelt_encryption_module* module,
                                           uint32_t timeout_ms);
/* The three words of the configuration block, before encryption. */
void quelt_encryption_config_block(const quelt_encryption_module* module, quelt_msg block[3]);

/* List operations (exclusive side of the lock inside). */
quelt_status quelt_encryption_module_add(quelt_domain* domain,
                                         const quelt_encryption_module* module);
quelt_status quelt_encryption_module_remove(quelt_domain* domain, uint32_t index);

/* Applies the generator to words[first..last] (nothing when last < first) or to one word. */
quelt_status quelt_encryption_crypt(quelt_msg* words, int first, int last,
                                    quelt::crypto::WordCipher* ds);
/* dst[first..last] = src[first..last] enciphered: a copy and its cipher in one pass (src and dst
 * do not overlap). */
quelt_status quelt_encryption_crypt_copy(const quelt_msg* src, quelt_msg* dst, int first, int last,
                                         quelt::crypto::WordCipher* ds);
quelt_status quelt_encryption_crypt_single(quelt_msg* word, quelt::crypto::WordCipher* ds);

/* The communication key from a configuration text of up to 40 hexadecimal digits (two per byte,
 * first byte first, missing digits 0); E_QUELT_WRONG_PARAMETER for any other character or more
 * digits. From the operating system's secure random source; E_QUELT_CONF_ENCRYPTION_FAILED when
 * it cannot deliver (never a weak or zero key). */
quelt_status quelt_encryption_comm_key_from_text(const char* text, uint8_t key[20]);
quelt_status quelt_encryption_comm_key_random(uint8_t key[20]);
/* The random source behind it (getrandom); tests put a failing one in its place, null restores
 * the system's. Not thread-safe: set it while no domain opens. */
using quelt_random_source = ssize_t (*)(void* buffer, size_t length, unsigned flags);
void quelt_encryption_set_random_source(quelt_random_source source);

/* Virtual backend operations (registered record, hook, and the domain's steps). */
quelt_status quelt_backend_encryption_open(quelt_domain* domain);
quelt_status quelt_backend_encryption_close(quelt_domain* domain);
quelt_status quelt_backend_encryption_hook(quelt_domain* domain);
quelt_status quelt_backend_encryption_unhook(quelt_domain* domain);
quelt_status quelt_backend_encryption_read(quelt_domain* domain, quelt_msg* buffer,
                                           uint32_t* count);
quelt_status quelt_backend_encryption_write(quelt_domain* domain, const quelt_msg* words,
                                            uint32_t count);

#endif
