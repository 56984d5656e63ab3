// Runs one inner operation of the board services under the system resource lock.
#ifndef VEXTREL_SRC_CTRLFPGA_LOCKED_H
#define VEXTREL_SRC_CTRLFPGA_LOCKED_H

#include "vextrel/errors.h"
#include "vextrel/lock.h"

namespace ctrlfpga {

// A failing lock is returned without running `body`; otherwise the body's status is returned
// whatever the release gives (a failed release reports itself and keeps the hold).
template <typename Body>
int32_t locked(vextrel_handle* h, Body body) {
    int32_t status = vextrel_lock(h);
    if (status != E_VEXTREL_OK) return status;
    status = body();
    vextrel_unlock(h);
    return status;
}

}  // namespace ctrlfpga

#endif
