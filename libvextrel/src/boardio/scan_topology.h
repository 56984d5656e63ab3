// The topology answer of the management controller: a 16-bit little-endian device count, then
// one hierarchical I2C address (length byte n, then n bytes) per device.
#ifndef VEXTREL_SRC_SCAN_TOPOLOGY_H
#define VEXTREL_SRC_SCAN_TOPOLOGY_H

#include <cstdint>
#include <vector>

namespace scan {

// Offsets of the entries in the payload; false (and a message) when the count or an entry
// reaches beyond the answer or an entry names no device.
bool parse_topology(const uint8_t* payload, uint32_t size, std::vector<uint32_t>& entries);

bool is_prom(const uint8_t* entry);       // device 0x50, or a motherboard PROM at 0x51/0x52
bool is_v2_marker(const uint8_t* entry);  // expander 0x20 behind a V2 connector

}  // namespace scan

#endif
