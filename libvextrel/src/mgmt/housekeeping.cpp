// The housekeeping channel: the mailbox path, and the choice between it and the SLT4-R3 path.
#include "vextrel/housekeeping.h"

#include "core/log_macros.h"
#include "mgmt/housekeeping_r3.h"
#include "quelt/mbox.h"
#include "quelt/status.h"
#include "vextrel/errors.h"

namespace {

bool is_slt4_r3(const vextrel_motherboard* mb) {
    return mb->type == VEXTREL_MB_SLT4_R3;
}

}  // namespace

extern "C" {

// SLT4-R3 boards go the hk_r3 way and ignore `retries`; every other board needs `retries` for the
// mailbox write. A null `data` is accepted only when count is 0.
int32_t hk_write(vextrel_motherboard* mb, uint32_t count, const uint64_t* data, uint32_t* retries) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    if (!data && count > 0) return E_VEXTREL_WRONG_PARAMETER;
    if (is_slt4_r3(mb)) return hk_r3::write(mb, count, data);
    if (!retries) return E_VEXTREL_WRONG_PARAMETER;
    return quelt_mbox_write(mb->mbox, count, data, retries);
}

// *count is the capacity on entry and the number of words read on return; a null `data` is
// accepted only when *count is 0.
int32_t hk_read(vextrel_motherboard* mb, uint32_t* count, uint64_t* data) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    if (!count || (!data && *count > 0)) return E_VEXTREL_WRONG_PARAMETER;
    if (is_slt4_r3(mb)) return hk_r3::read(mb, count, data);
    return quelt_mbox_read(mb->mbox, count, data);
}
}
