// Creation and teardown of a domain's identification state.
#include "modules/identify_state.h"

#include <cstdlib>
#include <new>

#include "core/log_internal.h"
#include "modules/identify_registry.h"
#include "quelt/status.h"

namespace {
// Registers a provider for each built-in module type; a failed registration doesn't stop the rest,
// and the statuses are combined with bitwise OR.
quelt_status register_builtin_providers(quelt_domain* d) {
    struct Builtin {
        uint32_t type;
        quelt_info_provider provider;
    };
    static constexpr Builtin builtins[] = {
        {QUELT_MODULE_ROUTER, quelt_router_info},
        {QUELT_MODULE_REGIF, quelt_regif_info},
        {QUELT_MODULE_FPGA_CONF_IF, quelt_fpga_conf_if_info},
        {QUELT_MODULE_SELECTMAPIF, quelt_selectmapif_info},
        {QUELT_MODULE_MBOX, quelt_mbox_info},
        {QUELT_MODULE_DEVZERO, quelt_devzero_info},
        {QUELT_MODULE_AXI_MASTER, quelt_axi_master_info},
        {QUELT_MODULE_UPSTREAMIF, quelt_upstreamif_info},
        {QUELT_MODULE_AHB_MASTER, quelt_ahb_master_info},
        {QUELT_MODULE_JTAG, quelt_jtag_info},
        {QUELT_MODULE_LOCK, quelt_lock_info},
    };
    quelt_status result = E_QUELT_OK;
    for (const Builtin& b : builtins) result |= quelt_info_provider_register(d, b.type, b.provider);
    return result;
}
}  // namespace

quelt_status quelt_identify_init(quelt_domain* d) {
    // nothrow new lets running out of memory return a status instead of throwing.
    auto* state = new (std::nothrow) IdentifyState();
    if (state == nullptr) {
        QLOG_ERROR("failed to allocate memory for quelt identify data structure\n");
        return E_QUELT_OUT_OF_MEM;
    }
    // Reserving capacity up front can throw std::bad_alloc, which is caught and turned into
    // E_QUELT_OUT_OF_MEM after the state is freed.
    try {
        state->identified.reserve(QUELT_MODULE_LIST_SIZE);
        state->providers.reserve(QUELT_INFO_PROVIDER_LIST_SIZE);
    } catch (const std::bad_alloc&) {
        QLOG_ERROR("failed to allocate memory for quelt info provider list\n");
        delete state;
        return E_QUELT_OUT_OF_MEM;
    }
    // The state must be attached to the domain before the built-in providers are registered,
    // because registration finds the provider list through the domain.
    d->identify_data = state;
    return register_builtin_providers(d);
}

quelt_status quelt_identify_destroy(quelt_domain* d) {
    IdentifyState* state = identify_state(d);
    // A domain without state, never initialized or already destroyed, is left as is and reported
    // as success.
    if (state == nullptr) return E_QUELT_OK;
    for (quelt_module* m : state->modules) {
        // Address and info are freed and cleared before retiring, as the registry requires; the
        // record itself stays with the registry, so a handle the application still holds is
        // refused afterwards.
        std::free(m->address);
        std::free(m->info);
        m->address = nullptr;
        m->info = nullptr;
        quelt::registry::retire(m);
    }
    delete state;
    // Clearing the pointer makes a second destroy a no-op.
    d->identify_data = nullptr;
    return E_QUELT_OK;
}
