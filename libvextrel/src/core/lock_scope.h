// Runs one operation under the system resource lock, with the one policy for the lock's
// failures: a lock that cannot be taken is returned without running the operation; a release
// that fails is returned when the operation itself succeeded (the hold then stays, and the
// caller must hear that other hosts are kept out), else the operation's own failure.
#ifndef VEXTREL_SRC_CORE_LOCK_SCOPE_H
#define VEXTREL_SRC_CORE_LOCK_SCOPE_H

#include "vextrel/errors.h"
#include "vextrel/lock.h"

namespace lockscope {

template <typename Body>
int32_t locked(vextrel_handle* h, Body body) {
    int32_t status = vextrel_lock(h);
    if (status != E_VEXTREL_OK) return status;
    status = body();
    const int32_t released = vextrel_unlock(h);
    return status != E_VEXTREL_OK ? status : released;
}

}  // namespace lockscope

#endif
