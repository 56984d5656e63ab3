// Helpers shared by the units of the management packet protocol.
#ifndef VEXTREL_SRC_MGMT_PACKETS_INTERNAL_H
#define VEXTREL_SRC_MGMT_PACKETS_INTERNAL_H

#include <cstdint>

namespace mgmt {

// Words of a packet with `payload_bytes` payload bytes (header included).
uint32_t packet_words(uint32_t payload_bytes);

}  // namespace mgmt

#endif
