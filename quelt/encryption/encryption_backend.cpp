// The "encryption" virtual backend: activation, finding and configuring the encryption modules
// named by the configuration, and the close.
//
// The hook goes in when encryption is activated, before the physical backend opens and before
// the receive thread starts, so the thread never reads through an operation that changes under
// it and the read side sees every word from the first one, with its framing. Until a module is
// configured and listed the hook passes words through unchanged.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "encryption/encryption_module.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Groups encrypt0 to encrypt9 are searched, as many as there are module slots.
constexpr int kGroups = 10;

// The encryption backend does not alter timestamps or sleeps and hands them straight to the
// backend functions.
quelt_status forward_timestamp(quelt_domain* d, char* buffer) {
    return quelt_backend_timestamp(d, buffer);
}

quelt_status forward_usleep(quelt_domain* d, uint32_t microseconds) {
    return quelt_backend_usleep(d, microseconds);
}

// Text of the module's address, used in every log line about that module.
const char* where(const quelt_encryption_module* m) {
    return quelt_addr_to_string(m->address);
}

// Modules behind one another would need layered ciphering that neither side of the link does;
// such a group is refused instead of corrupting the traffic of the inner subtree.
bool nested_in_list(EncryptionData* data, const quelt_addr_t* addr) {
    // addr[0] is the level count, followed by one hop per level. Only the shared prefix is
    // compared. Listed [1,3] and new [2,3,5] give n = 1 and equal hops with different depths, so
    // they are nested. A listed root [0] compares zero bytes, which marks every deeper address as
    // nested. Equal depths never count as nested here.
    for (uint32_t i = 0; i < data->count; ++i) {
        const quelt_addr_t* other = data->module_list[i].address;
        const uint8_t n = std::min(other[0], addr[0]);
        if (other[0] != addr[0] && std::memcmp(other + 1, addr + 1, n) == 0) return true;
    }
    return false;
}

// The helpers from here to set_up_group speak for the open, which sets the groups up.
#undef QLOG_FUNCTION
// Redefined so the helpers below log under the open's name.
#define QLOG_FUNCTION "quelt_backend_encryption_open"

// The group's address into the record; false when the text is not an address (the parser
// would quietly make it the root).
bool read_address(config_setting_t* group, quelt_encryption_module* m) {
    const char* text = nullptr;
    // With no quelt_addr key the module is looked for at the root.
    if (config_setting_lookup_string(group, "quelt_addr", &text) != CONFIG_TRUE) {
        QLOG_INFO(QUELT_DEBUG_BACKEND,
                  "No quelt_addr defined in .cfg, we try to identify encryption module at "
                  "<root>\n");
        m->address[0] = 0;
        return true;
    }
    quelt_addr_copy(m->address, quelt_addr_from_string(text));
    // A parsed level count of 0 is accepted only for an empty text or "<root>". Any other text
    // that parses to the root is refused.
    if (m->address[0] == 0 && text[0] != '\0' && std::strcmp(text, "<root>") != 0) return false;
    QLOG_INFO(QUELT_DEBUG_BACKEND, "tmp_module->quelt_addr = %s\n", where(m));
    return true;
}

// The key comes from the group's "key" text when present, otherwise from the random source. On
// failure the caller skips this group but goes on to the next one.
quelt_status set_comm_key(config_setting_t* group, const char* name, quelt_encryption_module* m) {
    const char* text = nullptr;
    const bool given = config_setting_lookup_string(group, "key", &text) == CONFIG_TRUE;
    quelt_status s = given ? quelt_encryption_comm_key_from_text(text, m->comm_key)
                           : quelt_encryption_comm_key_random(m->comm_key);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("no communication key for encryption module at %s (%s{})\n", where(m), name);
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "communication key of encryption module at %s is set (%s)\n",
              where(m), given ? "from .cfg" : "from the secure random source");
    return E_QUELT_OK;
}

// `line` is a format with two %s, the open's name and the address, printed only under the backend
// debug flag. A failed add, such as a full list, is only logged.
void add_configured(quelt_domain* d, const quelt_encryption_module* m, const char* line) {
    if (quelt_encryption_module_add(d, m) != E_QUELT_OK) {
        QLOG_ERROR(
            "QUELT encryption module at %s ---> configuration successful but FAILED to add "
            "to list.\n",
            where(m));
        return;
    }
    if (quelt_get_debug_flags() & QUELT_DEBUG_BACKEND)
        QUELT_SAY(QUELT_LEVEL_INFO, line, QLOG_FUNCTION, where(m));
}

// Step 7 of one group: configure, or reset and configure again.
void configure(quelt_domain* d, quelt_encryption_module* m) {
    // Tries at most twice. A module that reports it is already configured is reset and configured
    // once more; any other failure, or a failure after the reset, drops the module.
    constexpr uint32_t t = QUELT_ENCRYPTION_ANSWER_TIMEOUT_MS;
    quelt_status s = quelt_conf_encryption(d, m, t);
    if (s == E_QUELT_OK) {
        add_configured(d, m,
                       "INFO    : %s(): QUELT encryption module at %s ---> configuration "
                       "successful!\n");
        return;
    }
    if (s != E_QUELT_CONF_ENCRYPTION_ALREADY_CONFIGURED) {
        QLOG_ERROR("QUELT encryption module at %s ---> configuration FAILED!\n", where(m));
        QLOG_ERROR("QUELT encryption module at %s not qualified for registration!\n", where(m));
        return;
    }
    QLOG_ERROR(
        "QUELT encryption module at %s already configured, trying to reset and "
        "configure...\n",
        where(m));
    if (quelt_reset_encryption_module(d, m, t) != E_QUELT_OK) {
        QLOG_ERROR("QUELT encryption module at %s ---> reset FAILED, giving up on this module.\n",
                   where(m));
        return;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND,
              "QUELT encryption module at %s ---> reset SUCCESSFUL, trying to configure now.\n",
              where(m));
    if (quelt_conf_encryption(d, m, t) != E_QUELT_OK) {
        QLOG_ERROR(
            "QUELT encryption module at %s ---> configure FAILED even after RESET, giving up "
            "on this module.\n",
            where(m));
        return;
    }
    add_configured(d, m,
                   "INFO    : %s(): QUELT encryption module at %s ---> configuration "
                   "successful.\n");
}

// Steps 2-7 for group `name`; false ends the search for further modules.
bool set_up_group(quelt_domain* d, config_setting_t* group, const char* name) {
    // Zero-initialised, so fields this function does not set start at zero.
    quelt_encryption_module m{};
    if (!read_address(group, &m)) {
        QLOG_ERROR("%s{}: quelt_addr is not a module address, the group is left out\n", name);
        // A bad address skips only this group; true keeps the search going.
        return true;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND,
              "Trying to identify QUELT encryption module from .cfg setting %s{} at addr %s\n",
              name, where(&m));
    EncryptionData* data = quelt_encryption_data(d);
    // Checked against the modules listed so far, before any traffic goes to the new one.
    if (nested_in_list(data, m.address)) {
        QLOG_ERROR(
            "encryption module at %s lies behind or in front of a configured one; nested "
            "encryption modules are not supported, %s{} is left out\n",
            where(&m), name);
        return true;
    }
    if (quelt_identify_encryption_scan_subtree(d, &m, QUELT_ENCRYPTION_ANSWER_TIMEOUT_MS) !=
        E_QUELT_OK) {
        QLOG_ERROR("Encryption module at addr %s failed to identify!\n", where(&m));
        // A failed identification returns false, which also ends the search for the groups after
        // this one.
        return false;
    }
    if (set_comm_key(group, name, &m) != E_QUELT_OK) {
        QLOG_ERROR("QUELT encryption module at %s not qualified for registration!\n", where(&m));
        return true;
    }
    // Stays 1 when "algorithm" is absent, because a failed lookup leaves the value untouched. The
    // cast keeps the low byte, so 257 becomes 1.
    int algorithm = 1;
    config_setting_lookup_int(group, "algorithm", &algorithm);
    m.algorithm = static_cast<uint8_t>(algorithm);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "QUELT encryption module at %s ---> identification complete.\n",
              where(&m));
    if (quelt_encryption_init_module_conf_algo(&m) != E_QUELT_OK) {
        QLOG_ERROR("Initialization of conf algorithm failed, bad pointer.\n");
        return false;
    }
    configure(d, &m);
    // The stack record holds the key and generators. After configure has copied what it needs into
    // the list, it is cleared.
    explicit_bzero(static_cast<void*>(&m), sizeof m);
    return true;
}
#undef QLOG_FUNCTION
// Log lines below use their own function names again.
#define QLOG_FUNCTION __func__
}  // namespace

// The record carries the encryption read and write. Hooking swaps them with the active backend's,
// so that backend's record then points here and this record holds the physical ones.
extern "C" quelt_status quelt_backend_encryption_register(quelt_domain* d) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "Registering encryption virtual backend\n");
    quelt_backend backend{};
    backend.name = const_cast<char*>("encryption");
    backend.open = quelt_backend_encryption_open;
    backend.read = quelt_backend_encryption_read;
    backend.write = quelt_backend_encryption_write;
    backend.close = quelt_backend_encryption_close;
    backend.timestamp = forward_timestamp;
    backend.usleep = forward_usleep;
    return quelt_backend_register(d, &backend);
}

quelt_status quelt_backend_activate_encryption(quelt_domain* d) {
    // No configuration, or no encrypt0 group, leaves encryption off and is not an error.
    if (d->config == nullptr || config_lookup(d->config, "encrypt0") == nullptr) {
        QLOG_INFO(QUELT_DEBUG_BACKEND, "Encryption is disabled by config file.\n");
        return E_QUELT_OK;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND,
              "encrypt0 exists in .cfg, activating encryption virtual backend...\n");
    // Looks up the registered record by name; the first match is used.
    for (auto& backend : d->backend_manager->backends) {
        if (std::strcmp(backend.name, "encryption") != 0) continue;
        d->backend_manager->encryption_backend = &backend;
        break;
    }
    if (d->backend_manager->encryption_backend == nullptr) {
        QLOG_ERROR("encryption virtual backend not found in list of registered backends!\n");
        return E_QUELT_BACKEND_NOT_DEFINED;
    }
    quelt_status s = quelt_backend_internals_encryption_malloc(d, sizeof(EncryptionReadState));
    if (s != E_QUELT_OK) {
        QLOG_ERROR("failed to allocate memory for encryption backend internal data\n");
        return s;
    }
    // Zeroed so the read-side tracker starts between messages, with no partial frame carried in.
    std::memset(quelt_backend_get_encryption_internals(d), 0, sizeof(EncryptionReadState));
    // Hooked now, before the physical open and the receive thread.
    return quelt_backend_encryption_hook(d);
}

quelt_status quelt_backend_open_encryption(quelt_domain* d) {
    quelt_backend* e = quelt_backend_get_encryption(d);
    if (e == nullptr) {
        QLOG_INFO(QUELT_DEBUG_BACKEND,
                  "Encryption backend is not active, encryption features unavailable!\n");
        return E_QUELT_OK;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "Opening encryption virtual backend...\n");
    quelt_status s = e->open(d);
    // Finding no modules is not logged as a failure here, but the status is still returned to the
    // caller.
    if (s != E_QUELT_OK && s != E_QUELT_ENCRYPTION_NOT_AVAILABLE)
        QLOG_INFO(QUELT_DEBUG_BACKEND, "Opening encryption virutal backend failed.\n");
    return s;
}

quelt_status quelt_backend_close_encryption(quelt_domain* d) {
    quelt_backend* e = quelt_backend_get_encryption(d);
    // OK when encryption is inactive or the record has no close.
    return e && e->close ? e->close(d) : E_QUELT_OK;
}

// Stops at the first missing group name, so a gap ends the search: encrypt0 and encrypt2 configure
// only encrypt0.
quelt_status quelt_backend_encryption_open(quelt_domain* d) {
    for (int n = 0; n < kGroups; ++n) {
        char name[16];
        // "encrypt9" needs 9 bytes of the 16.
        std::snprintf(name, sizeof name, "encrypt%d", n);
        config_setting_t* group = config_lookup(d->config, name);
        if (group == nullptr) {
            QLOG_INFO(QUELT_DEBUG_BACKEND,
                      "%s{} does not exist in .cfg so we don't expect any (further) encryption "
                      "modules!\n",
                      name);
            break;
        }
        QLOG_INFO(QUELT_DEBUG_BACKEND, "%s{} exists in .cfg\n", name);
        if (!set_up_group(d, group, name)) break;
    }
    // Counts modules added by set_up_group; skipped or failed groups add none.
    if (quelt_encryption_data(d)->count == 0) {
        QLOG_INFO(QUELT_DEBUG_BACKEND,
                  "Encryption virtual backend didn't find any encryption modules. Encryption "
                  "features unavailable!\n");
        return E_QUELT_ENCRYPTION_NOT_AVAILABLE;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND,
              "Encryption virtual Backend up and running, encryption features available!\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_encryption_close(quelt_domain* d) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "Unhooking encryption virtual backend.\n");
    // Unhooking first means reads no longer pass through the deciphering step that uses the
    // internals freed below.
    quelt_status result = quelt_backend_encryption_unhook(d);
    if (result != E_QUELT_OK) QLOG_ERROR("Failed to unhook encryption virtual backend!\n");
    if (quelt_backend_get_encryption_internals(d) != nullptr &&
        quelt_backend_internals_encryption_free(d) != E_QUELT_OK) {
        QLOG_ERROR("failed to free encryption backend internal memory!\n");
    }
    // Only the unhook status is returned; a failure to free is just logged.
    return result;
}
