// Internals of the SLT4-R3 communication FPGAs shared by the switch and the configuration: the
// controller registers, the module look-up at a site's port and the accepted bitstreams.
#ifndef VEXTREL_SRC_MOTHERBOARD_EPSILON_SITES_H
#define VEXTREL_SRC_MOTHERBOARD_EPSILON_SITES_H

#include <cstdint>

#include "quelt/identify.h"
#include "vextrel/handle.h"

namespace epsilon {

enum : uint16_t { kRegSelectMapSwitch = 4, kRegProgrammed = 5 };

// The module at `port` of motherboard `mb` in the latest scan: E_QUELT_IDENTIFY_FAILED when
// there is none, else the look-up's status.
int32_t find_port_module(vextrel_handle* h, int32_t mb, uint8_t port, quelt_module** module);

// Printable address of motherboard `mb` (its router), valid as quelt_addr_to_string says.
const char* motherboard_address_text(int32_t mb);

// CRC-32 (IEEE 802.3) of the whole file, read in 512-byte blocks. E_VEXTREL_FILE_MISSING for a
// file that does not open, E_VEXTREL_INTERNAL_ERROR for a read error; each with its message.
int32_t bitstream_crc(const char* path, uint32_t* crc);
// Whether a bitstream with this CRC-32 is a communication-FPGA revision the library supports.
bool bitstream_accepted(uint32_t crc);

}  // namespace epsilon

#endif
