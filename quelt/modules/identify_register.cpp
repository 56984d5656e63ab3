// Entering identify answers into a domain's module list.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "modules/client_log.h"
#include "modules/identify_registry.h"
#include "modules/identify_state.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// The public operation that the helpers in this file log as.
constexpr const char* caller = "quelt_identify_module_register";

void warn_faulty_connection(const quelt_addr_t* address) {
    static const char* const stars =
        "*****************************************************************************************"
        "******";
    // A star line above and below the message makes it stand out in the log.
    QUELT_SAY(QUELT_LEVEL_WARNING, "WARNING : %s\n", stars);
    QUELT_SAY(QUELT_LEVEL_WARNING,
              "WARNING : Problem on QUELT address %s detected !!! Please check your QUELT "
              "connections at this address!!!\n",
              quelt_addr_to_string(address));
    QUELT_SAY(QUELT_LEVEL_WARNING, "WARNING : %s\n", stars);
}

// A record matches only when domain, type, id and address all agree, so a different id or type at
// a known address makes a new record.
quelt_module* find_record(IdentifyState* state, quelt_domain* d, const quelt_addr_t* address,
                          uint32_t type, uint32_t id) {
    for (quelt_module* m : state->modules)
        if (m->domain == d && m->type == type && m->id == id &&
            quelt_addr_compare(m->address, address) == 0)
            return m;
    return nullptr;
}

quelt_module* add_record(IdentifyState* state, quelt_domain* d, const quelt_addr_t* address,
                         uint32_t type, uint32_t id) {
    QLOG_INFO_AS(QUELT_DEBUG_IDENTIFY, caller, "adding new module to module list at address %s!\n",
                 quelt_addr_to_string(address));
    // The cap counts every record in state->modules, not only the ones from the current scan.
    if (state->modules.size() >= QUELT_MODULE_LIST_SIZE) {
        QLOG_ERROR_AS(caller, "module list is full!\n");
        return nullptr;
    }
    quelt_addr_t* copy = quelt_addr_dup(address);
    if (copy == nullptr) return nullptr;
    quelt_module* m = quelt::registry::acquire();
    // push_back can throw; the record is then retired, so the registry does not keep it live while
    // no list holds it.
    try {
        if (m != nullptr) state->modules.push_back(m);
    } catch (const std::bad_alloc&) {
        quelt::registry::retire(m);
        m = nullptr;
    }
    // This covers both a failed acquire and a failed push_back, and the address copy is freed in
    // either case.
    if (m == nullptr) {
        std::free(copy);
        QLOG_ERROR_AS(caller, "failed to allocate memory for a module record\n");
        return nullptr;
    }
    // The record was zeroed by acquire, so any field not set here starts out empty.
    m->domain = d;
    m->address = copy;
    m->id = id;
    m->type = type;
    return m;
}

// For a found record, realloc grows or reuses its earlier info buffer. A length of 0 returns early
// and leaves the old buffer allocated while info_len reads 0.
quelt_status store_info(quelt_module* m, const quelt_msg* payload, uint32_t info_len) {
    m->info_len = info_len;
    if (info_len == 0) return E_QUELT_OK;
    void* grown = std::realloc(m->info, info_len * sizeof(uint64_t));
    if (grown == nullptr) {
        QLOG_ERROR_AS(caller,
                      "failed to allocate memory for module specific quelt identify info\n");
        m->info_len = 0;
        // realloc leaves the old block in place on failure, so m->info stays allocated while
        // info_len reads 0.
        return E_QUELT_OUT_OF_MEM;
    }
    m->info = static_cast<uint64_t*>(grown);
    // payload + 1 skips the id/type word, and the info words follow it.
    std::memcpy(m->info, payload + 1, info_len * sizeof(uint64_t));
    return E_QUELT_OK;
}
}  // namespace

extern "C" quelt_status quelt_identify_module_register(quelt_domain* d, const quelt_addr_t* address,
                                                       const quelt_msg* response) {
    if (!quelt_header_ptr_is_valid(response) ||
        quelt_header_get_cmd(response) != QUELT_CMD_IDENTIFY) {
        QLOG_ERROR("not an IDENTIFY response!\n");
        return E_QUELT_IDENTIFY_FAILED;
    }
    // The read keeps at most QUELT_IDENTIFY_MAX_WORDS words; a longer announced answer would
    // point past them, so only what was received is used.
    uint32_t len =
        std::min<uint32_t>(quelt_header_get_length(response), QUELT_IDENTIFY_MAX_WORDS - 1);
    // len counts payload words including the id/type word, so 0 means there is not even an id.
    if (len == 0) {
        QLOG_ERROR("identify response is too short!\n");
        return E_QUELT_IDENTIFY_FAILED;
    }
    const quelt_msg* payload = response + 1;
    // The id comes from the lower 32 bits of the first payload word and the type from the upper
    // 32.
    auto id = static_cast<uint32_t>(payload[0]);
    auto type = static_cast<uint32_t>(payload[0] >> 32);
    // A faulty-connection answer only triggers the warning; no record is made and the call still
    // succeeds.
    if (type == QUELT_MODULE_FAULTY_CONNECTION) {
        warn_faulty_connection(address);
        return E_QUELT_OK;
    }
    IdentifyState* state = identify_state(d);
    quelt_module* m = find_record(state, d, address, type, id);
    if (m == nullptr && (m = add_record(state, d, address, type, id)) == nullptr)
        return E_QUELT_IDENTIFY_FAILED;
    QLOG_INFO(QUELT_DEBUG_IDENTIFY, "updating identify data of module at address %s!\n",
              quelt_addr_to_string(address));
    // len − 1 info words follow the id/type word.
    if (quelt_status s = store_info(m, payload, len - 1); s != E_QUELT_OK) return s;
    m->observer = nullptr;
    // valid is set only after the info is stored, so a failed store leaves the flag as it was.
    m->valid = 1;
    // Appended on every successful registration, whether the record was found or new.
    state->identified.push_back(m);
    return E_QUELT_OK;
}
