// The SLT4-R3 path of the housekeeping channel, chosen by hk_write and hk_read.
#ifndef VEXTREL_SRC_HOUSEKEEPING_R3_H
#define VEXTREL_SRC_HOUSEKEEPING_R3_H

#include <cstdint>

#include "vextrel/handle.h"

namespace hk_r3 {

int32_t write(vextrel_motherboard* mb, uint32_t count, const uint64_t* data);
int32_t read(vextrel_motherboard* mb, uint32_t* count, uint64_t* data);

}  // namespace hk_r3

#endif
