// Identification state of a domain: the records of the modules found by a scan.
#include <vector>

#include "core/domain_internal.h"
#include "quelt/status.h"

namespace {
struct IdentifyState {
    std::vector<quelt_msg> scratch;
};
}  // namespace

quelt_status quelt_identify_init(quelt_domain* d) {
    d->identify_data = new (std::nothrow) IdentifyState();
    return d->identify_data ? E_QUELT_OK : E_QUELT_OUT_OF_MEM;
}

quelt_status quelt_identify_destroy(quelt_domain* d) {
    delete static_cast<IdentifyState*>(d->identify_data);
    d->identify_data = nullptr;
    return E_QUELT_OK;
}
