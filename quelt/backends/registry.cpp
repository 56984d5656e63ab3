// The per-domain registry of backends and the active backend.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "quelt/status.h"

namespace {
// Guards g_global_backends; register_globals holds it while copying into a domain, so a concurrent
// global registration cannot reallocate the vector under that loop.
std::mutex g_global_lock;
// Never destroyed: the records (and their names) stay valid for domains opened at any time, even
// while the process exits.
std::vector<quelt_backend>& g_global_backends = *new std::vector<quelt_backend>();

// Each global record is registered again through quelt_backend_register, which duplicates the
// name, so a domain frees only its own copies at destroy and the global names stay untouched. The
// first failure stops the loop and is returned.
quelt_status register_globals(quelt_domain* d) {
    std::lock_guard<std::mutex> lock(g_global_lock);
    for (const auto& backend : g_global_backends)
        if (quelt_status s = quelt_backend_register(d, &backend); s != E_QUELT_OK) return s;
    return E_QUELT_OK;
}

BackendManager* manager(quelt_domain* d) {
    return d ? d->backend_manager : nullptr;
}

quelt_backend* active(quelt_domain* d) {
    BackendManager* m = manager(d);
    return m ? m->active_backend : nullptr;
}
}  // namespace

extern "C" {

quelt_status quelt_backend_init(quelt_domain* d) {
    auto* m = new (std::nothrow) BackendManager();
    if (m == nullptr) {
        QLOG_ERROR("failed to reserve memory for quelt backend manager!\n");
        return E_QUELT_OUT_OF_MEM;
    }
    try {
        // Reserving the full capacity here, together with the cap in quelt_backend_register, means
        // push_back never reallocates, so the pointer kept in active_backend stays valid.
        m->backends.reserve(QUELT_MAX_BACKENDS);
    } catch (const std::bad_alloc&) {
        delete m;
        QLOG_ERROR("failed to reserve memory for registered quelt backends!\n");
        return E_QUELT_OUT_OF_MEM;
    }
    // Set before the built-ins register, because quelt_backend_register finds the manager through
    // the domain; if a built-in fails, the manager stays attached for quelt_backend_destroy to
    // release.
    d->backend_manager = m;
    // Order matters: "serial" lands at index 0 and becomes the default when the configuration
    // names no backend.
    quelt_status (*const builtins[])(quelt_domain*) = {
        quelt_backend_serial_register,     quelt_backend_tcp_register,
        quelt_backend_tcp_server_register, quelt_backend_pcie_register,
        quelt_backend_encryption_register, quelt_backend_hub_register};
    for (auto reg : builtins)
        if (quelt_status s = reg(d); s != E_QUELT_OK) return s;
    return register_globals(d);
}

quelt_status quelt_backend_register_global(const quelt_backend* backend) {
    if (backend == nullptr || backend->name == nullptr) return E_QUELT_WRONG_PARAMETER;
    std::lock_guard<std::mutex> lock(g_global_lock);
    // Leaves room for the six built-in registrations each domain makes before the globals are
    // added.
    if (g_global_backends.size() + 6 >= QUELT_MAX_BACKENDS) return E_QUELT_OUT_OF_MEM;
    // The name is duplicated, so the caller's string need not outlive this call, and internals are
    // cleared so that each domain allocates its own.
    quelt_backend record = *backend;
    record.name = strdup(backend->name);
    if (record.name == nullptr) return E_QUELT_OUT_OF_MEM;
    record.backend_internals = nullptr;
    g_global_backends.push_back(record);
    return E_QUELT_OK;
}

quelt_status quelt_backend_register(quelt_domain* d, const quelt_backend* backend) {
    BackendManager* m = manager(d);
    if (m == nullptr || backend == nullptr) return E_QUELT_WRONG_PARAMETER;
    // Caps the vector at the capacity reserved in quelt_backend_init.
    if (m->backends.size() >= QUELT_MAX_BACKENDS) return E_QUELT_OUT_OF_MEM;
    quelt_backend record = *backend;
    // A null name is stored as an empty string so the strcmp in activation never sees null; the
    // copy is freed in quelt_backend_destroy.
    record.name = strdup(backend->name ? backend->name : "");
    if (record.name == nullptr) return E_QUELT_OUT_OF_MEM;
    record.backend_internals = nullptr;
    m->backends.push_back(record);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "added backend \"%s\"\n", record.name);
    return E_QUELT_OK;
}

quelt_status quelt_backend_activate_by_name(quelt_domain* d, const char* name) {
    BackendManager* m = manager(d);
    // If two records share a name, the first one wins, so a global backend registered under a
    // built-in's name never becomes active by name.
    for (auto& backend : m->backends) {
        if (std::strcmp(backend.name, name) != 0) continue;
        QLOG_INFO(QUELT_DEBUG_BACKEND, "activating backend \"%s\"\n", name);
        m->active_backend = &backend;
        return E_QUELT_OK;
    }
    QLOG_ERROR("requested backend '%s' not found!\n", name);
    return E_QUELT_BACKEND_NOT_DEFINED;
}

quelt_status quelt_backend_activate_default(quelt_domain* d) {
    const char* name = nullptr;
    // A configured "backend" name takes precedence; if it matches no record, that error comes back
    // instead of a fallback to the first backend.
    if (d->config && config_lookup_string(d->config, "backend", &name) == CONFIG_TRUE)
        return quelt_backend_activate_by_name(d, name);
    BackendManager* m = manager(d);
    if (m->backends.empty()) return E_QUELT_BACKEND_NOT_DEFINED;
    QLOG_INFO(QUELT_DEBUG_BACKEND, "using default backend '%s'\n", m->backends[0].name);
    m->active_backend = &m->backends[0];
    return E_QUELT_OK;
}

quelt_status quelt_backend_open_active(quelt_domain* d) {
    if (manager(d) == nullptr) {
        QLOG_ERROR("backend manager is not initialized!");
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    if (active(d) == nullptr) {
        QLOG_ERROR("active backend not set!");
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    return active(d)->open(d);
}

quelt_status quelt_backend_close_active(quelt_domain* d) {
    quelt_backend* a = active(d);
    // With no active backend or no close hook there is nothing to release, which counts as
    // success.
    return a && a->close ? a->close(d) : E_QUELT_OK;
}

quelt_status quelt_backend_destroy(quelt_domain* d) {
    BackendManager* m = manager(d);
    if (m == nullptr) return E_QUELT_OK;
    // Only the names duplicated at registration are freed here; internals are released by
    // quelt_backend_internals_free and its encryption counterpart.
    for (auto& backend : m->backends) std::free(backend.name);
    delete m;
    d->backend_manager = nullptr;
    return E_QUELT_OK;
}

quelt_backend* quelt_backend_get_active(quelt_domain* d) {
    return active(d);
}

quelt_backend* quelt_backend_get_encryption(quelt_domain* d) {
    BackendManager* m = manager(d);
    return m ? m->encryption_backend : nullptr;
}

// The block is uninitialized and belongs to the active record, so switching the active backend
// changes what quelt_backend_get_internals returns.
quelt_status quelt_backend_internals_malloc(quelt_domain* d, uint32_t size) {
    quelt_backend* a = active(d);
    if (a == nullptr) return E_QUELT_BACKEND_OPEN_FAILED;
    a->backend_internals = std::malloc(size);
    if (a->backend_internals == nullptr) {
        QLOG_ERROR("failed to allocate memory for active_backend internals!\n");
        return E_QUELT_OUT_OF_MEM;
    }
    return E_QUELT_OK;
}

void* quelt_backend_get_internals(quelt_domain* d) {
    quelt_backend* a = active(d);
    return a ? a->backend_internals : nullptr;
}

quelt_status quelt_backend_internals_free(quelt_domain* d) {
    quelt_backend* a = active(d);
    // With no active backend this reports a close failure; with one, a null internals pointer is
    // freed as a no-op.
    if (a == nullptr) return E_QUELT_BACKEND_CLOSE_FAILED;
    std::free(a->backend_internals);
    a->backend_internals = nullptr;
    return E_QUELT_OK;
}

quelt_status quelt_backend_internals_encryption_malloc(quelt_domain* d, uint32_t size) {
    quelt_backend* e = quelt_backend_get_encryption(d);
    if (e == nullptr) return E_QUELT_BACKEND_OPEN_FAILED;
    e->backend_internals = std::malloc(size);
    if (e->backend_internals == nullptr) {
        QLOG_ERROR("failed to allocate memory for encryption_backend internals!\n");
        return E_QUELT_OUT_OF_MEM;
    }
    return E_QUELT_OK;
}

void* quelt_backend_get_encryption_internals(quelt_domain* d) {
    quelt_backend* e = quelt_backend_get_encryption(d);
    return e ? e->backend_internals : nullptr;
}

quelt_status quelt_backend_internals_encryption_free(quelt_domain* d) {
    quelt_backend* e = quelt_backend_get_encryption(d);
    // Unlike the active-backend variant, a missing internals block is itself a failure here.
    if (e == nullptr || e->backend_internals == nullptr) return E_QUELT_BACKEND_CLOSE_FAILED;
    std::free(e->backend_internals);
    e->backend_internals = nullptr;
    return E_QUELT_OK;
}

quelt_status quelt_backend_timestamp(quelt_domain* d, char* buffer) {
    quelt_backend* a = active(d);
    // Backends without a timestamp hook, or a domain with none active, fall back to the wall-clock
    // stamp in services.cpp.
    return a && a->timestamp ? a->timestamp(d, buffer) : quelt_backend_generic_timestamp(d, buffer);
}

quelt_status quelt_backend_usleep(quelt_domain* d, uint32_t microseconds) {
    quelt_backend* a = active(d);
    return a && a->usleep ? a->usleep(d, microseconds)
                          : quelt_backend_generic_usleep(d, microseconds);
}
}
