// Identification state of a domain, shared by the identification units.
#ifndef QUELT_MODULES_IDENTIFY_STATE_H
#define QUELT_MODULES_IDENTIFY_STATE_H

#include <vector>

#include "core/domain_internal.h"
#include "quelt/identify.h"

struct InfoProviderEntry {
    uint32_t type;
    quelt_info_provider provider;
};

struct IdentifyState {
    // Every module ever found, records of the process-wide registry: handles stay valid for the
    // life of the domain and are told apart as stale after it.
    std::vector<quelt_module*> modules;
    // Modules found by the latest scan, in scan order.
    std::vector<quelt_module*> identified;
    std::vector<InfoProviderEntry> providers;
};

inline IdentifyState* identify_state(quelt_domain* d) {
    return static_cast<IdentifyState*>(d->identify_data);
}

#endif
