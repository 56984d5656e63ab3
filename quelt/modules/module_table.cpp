// The registry of info providers and the printed table of identified modules.
#include <memory>

#include "core/log_internal.h"
#include "modules/identify_state.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Every table line is printed at info level.
#define TABLE_LINE(...) QUELT_SAY(QUELT_LEVEL_INFO, __VA_ARGS__)

constexpr const char* dashes =
    "INFO    : ---------------+------------+-------------+---------------------\n";

// Linear search in registration order; the first provider for a type wins, so a later registration
// for the same type doesn't change what is printed.
quelt_info_provider provider_for(const IdentifyState* state, uint32_t type) {
    for (const InfoProviderEntry& e : state->providers)
        if (e.type == type) return e.provider;
    return nullptr;
}

quelt_status print_row(const IdentifyState* state, quelt_module* m, char* text) {
    // Address and id are printed first; the provider's text or a no-provider note follows as a
    // separate line.
    TABLE_LINE("INFO    : %-14s : 0x%08x : ", quelt_addr_to_string(m->address), m->id);
    quelt_info_provider provider = provider_for(state, m->type);
    if (provider == nullptr) {
        TABLE_LINE("INFO    : 0x%08X  : (no info provider registered)\n", m->type);
        return E_QUELT_OK;
    }
    text[0] = '\0';
    // A provider error ends the whole table print.
    if (quelt_status s = provider(m, text); s != E_QUELT_OK) return s;
    TABLE_LINE("INFO    : %s\n", text);
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

quelt_status quelt_info_provider_register(quelt_domain* d, uint32_t type,
                                          quelt_info_provider provider) {
    IdentifyState* state = identify_state(d);
    // Registration fails once the list holds QUELT_INFO_PROVIDER_LIST_SIZE entries, eleven of
    // which the built-in providers take at init.
    if (state->providers.size() >= QUELT_INFO_PROVIDER_LIST_SIZE) {
        QLOG_ERROR("module module_info_provider list is full.\n");
        return E_QUELT_IDENTIFY_FAILED;
    }
    state->providers.push_back({type, provider});
    return E_QUELT_OK;
}

quelt_status quelt_identify_print(quelt_domain* d) {
    const IdentifyState* state = identify_state(d);
    TABLE_LINE(dashes);
    TABLE_LINE("INFO    :  QUELT Address : Module ID  : Module Type :\n");
    TABLE_LINE(dashes);
    // One text buffer is reused for every row; print_row clears it before each provider writes.
    auto text = std::make_unique<char[]>(QUELT_INFO_TEXT_SIZE);
    // Rows follow the list of the latest scan in its order; on a provider error the closing dashes
    // line is not printed.
    for (quelt_module* m : state->identified)
        if (quelt_status s = print_row(state, m, text.get()); s != E_QUELT_OK) return s;
    TABLE_LINE(dashes);
    return E_QUELT_OK;
}
}
