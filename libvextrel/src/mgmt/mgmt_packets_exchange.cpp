// A management exchange wrapped in the system resource lock.
#include "core/lock_scope.h"
#include "vextrel/mgmt.h"

extern "C" {

// Send and receive share one hold of the lock on mb->system, so the response is read right after
// its own request. A failed send returns its status without reading.
int32_t mbox_exchange(vextrel_motherboard* mb, uint16_t msgtype, const void* payload,
                      uint16_t length, void* buffer, int32_t* parts, uint32_t* size) {
    if (!mb || !mb->system) return E_VEXTREL_MISSING_HANDLE;
    return lockscope::locked(mb->system, [&] {
        int32_t s = mbox_send(mb, msgtype, payload, length);
        return s == E_VEXTREL_OK ? mbox_expect_response(mb, msgtype, buffer, parts, size) : s;
    });
}
}
