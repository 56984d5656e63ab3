// Look-ups in the list of modules found by the latest scan.
#include <cstdlib>

#include "core/log_internal.h"
#include "modules/identify_registry.h"
#include "modules/identify_state.h"
#include "quelt/msg.h"
#include "quelt/status.h"

extern "C" {

// Two passes over the identified list, one to count and one to fill; the array comes from malloc,
// so the caller releases it with free.
quelt_status quelt_identify_by_type(quelt_domain* d, uint32_t type, quelt_module*** modules,
                                    uint32_t* count) {
    if (d == nullptr || modules == nullptr || count == nullptr) {
        QLOG_ERROR("domain, modules and count must not be null pointers\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    // identified is the list from the latest scan, and modules remain in the order they were
    // registered.
    const IdentifyState* state = identify_state(d);
    uint32_t n = 0;
    for (const quelt_module* m : state->identified) n += m->type == type;
    // At least one element, so that a count of 0 still hands out an array to free.
    auto* list = static_cast<quelt_module**>(std::malloc((n ? n : 1) * sizeof(quelt_module*)));
    if (list == nullptr) {
        *count = 0;
        QLOG_ERROR("failed to allocate memory for identified modules list\n");
        return E_QUELT_OUT_OF_MEM;
    }
    uint32_t i = 0;
    // The second pass finds the same n matches as the first, so list is filled exactly.
    for (quelt_module* m : state->identified)
        if (m->type == type) list[i++] = m;
    *modules = list;
    *count = n;
    return E_QUELT_OK;
}

quelt_status quelt_identify_by_address(quelt_domain* d, const quelt_addr_t* address,
                                       quelt_module** module) {
    if (d == nullptr || address == nullptr || module == nullptr) {
        QLOG_ERROR("domain, address and module must not be null pointers\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    *module = nullptr;
    for (quelt_module* m : identify_state(d)->identified) {
        if (quelt_addr_compare(m->address, address) == 0) {
            *module = m;
            break;
        }
    }
    return E_QUELT_OK;
}

uint32_t quelt_identify_count(quelt_domain* d) {
    return static_cast<uint32_t>(identify_state(d)->identified.size());
}

quelt_module* quelt_identify_get(quelt_domain* d, uint32_t index) {
    const auto& list = identify_state(d)->identified;
    // An index past the end gives null rather than reading out of range.
    return index < list.size() ? list[index] : nullptr;
}

bool quelt_module_is_valid(const quelt_module* module) {
    // Liveness first: the record of a closed domain must not be read.
    return module != nullptr && quelt::registry::is_live(module) && module->valid;
}
}
