// Opening, writing and closing the shared link.
#include "link.h"

#include "quelt/domain.h"
#include "quelt/status.h"

namespace hub {
quelt_status Link::open() {
    if (domain_ != nullptr) return E_QUELT_OK;
    quelt_status s = quelt_open_by_config_handle(&domain_, config_);
    if (s != E_QUELT_OK) return s;
    // Nothing has been written yet, so nothing can have been received for a reader.
    quelt::hub::set_tap(domain_, &tap_);
    return E_QUELT_OK;
}

void Link::close() {
    if (domain_ != nullptr) quelt_close(&domain_);
    domain_ = nullptr;
}

quelt_status Link::write(const uint64_t* words, uint32_t count) {
    if (domain_ == nullptr) return E_QUELT_BACKEND_WRITE_FAILED;
    return quelt::hub::write_routed(domain_, words, count);
}
}  // namespace hub
