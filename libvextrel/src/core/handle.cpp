// Motherboard records and motherboard module addresses.
#include "vextrel/handle.h"

#include <cstring>

extern "C" {

// Writes mb+2 bytes: a level count of mb+1, then mb zero ports, then port. For mb 1 and port 7
// this gives {2, 0, 7}.
void vextrel_mb_module_addr(int mb, uint8_t port, quelt_addr_t* addr) {
    addr[0] = static_cast<quelt_addr_t>(mb + 1);
    std::memset(addr + 1, 0, static_cast<size_t>(mb));
    addr[mb + 1] = port;
}

// Revisions 13 to 15 and the three listed values pick their types; any other revision is taken as
// SLT4.
int32_t vextrel_mb_type_from_hw_rev(uint32_t hw_rev) {
    if (hw_rev >= 13 && hw_rev <= 15) return VEXTREL_MB_SLT1;
    if (hw_rev == 0x8000 || hw_rev == 0x8001 || hw_rev == 0x800F) return VEXTREL_MB_SLT4_R3;
    return VEXTREL_MB_SLT4;
}

// Flips the low four bits, so a register value of 0x800F gives 0x8000.
uint32_t vextrel_hw_rev_from_register(uint16_t value) {
    return value ^ 0xFu;
}

void vextrel_mb_record_init(vextrel_motherboard* mb, vextrel_handle* system, int32_t index) {
    std::memset(mb, 0, sizeof(*mb));
    std::memset(mb->clock_state, 4, sizeof(mb->clock_state));
    mb->clk01_rev = mb->clk23_rev = mb->clk45_rev = mb->clk67_rev = 0xFFFFFFFFu;
    mb->system = system;
    mb->index = index;
}
}
