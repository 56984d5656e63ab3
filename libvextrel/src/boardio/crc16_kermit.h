// CRC-16/KERMIT: the CCITT polynomial reflected (0x8408), initial value 0, no final XOR, as the
// boards' identification PROMs carry it.
#ifndef VEXTREL_SRC_CRC16_KERMIT_H
#define VEXTREL_SRC_CRC16_KERMIT_H

#include <cstddef>
#include <cstdint>

namespace vextrel {

uint16_t crc16_kermit(const uint8_t* data, size_t length);

}  // namespace vextrel

#endif
