// A management exchange wrapped in the system resource lock.
#include "vextrel/errors.h"
#include "vextrel/lock.h"
#include "vextrel/mgmt.h"

extern "C" {

int32_t mbox_exchange(vextrel_motherboard* mb, uint16_t msgtype, const void* payload,
                      uint16_t length, void* buffer, int32_t* parts, uint32_t* size) {
    if (!mb || !mb->system) return E_VEXTREL_MISSING_HANDLE;
    int32_t s = vextrel_lock(mb->system);
    if (s != E_VEXTREL_OK) return s;
    s = mbox_send(mb, msgtype, payload, length);
    if (s == E_VEXTREL_OK) s = mbox_expect_response(mb, msgtype, buffer, parts, size);
    // A lock that could not be given back keeps other hosts out: the caller must hear of it,
    // unless the exchange already failed for a reason of its own.
    const int32_t released = vextrel_unlock(mb->system);
    return s != E_VEXTREL_OK ? s : released;
}
}
