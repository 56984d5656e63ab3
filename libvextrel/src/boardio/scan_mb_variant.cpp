// Motherboard variants from the motherboard PROM's name and from the hardware revision.
#include <cstring>

#include "vextrel/scan.h"

extern "C" {

int32_t vextrel_mb_variant_from_prom_name(const char* name) {
    // Exact second-generation names first: they begin like the first-generation ones.
    if (std::strcmp(name, "SLT1-R3") == 0) return VEXTREL_MB_SLT1_R3;
    if (std::strcmp(name, "SLT2-R3") == 0) return VEXTREL_MB_SLT2_R3;
    if (std::strcmp(name, "SLT4-R3") == 0) return VEXTREL_MB_SLT4_R3;
    if (std::strncmp(name, "SLT1", 4) == 0) return VEXTREL_MB_SLT1;
    if (std::strncmp(name, "SLT2", 4) == 0) return VEXTREL_MB_SLT2;
    return VEXTREL_MB_SLT4;
}

int32_t vextrel_mb_variant_from_hw_rev(uint32_t hw_rev) {
    switch (hw_rev) {
        case 0xFFFF:
            return VEXTREL_MB_SLT2_R3;
        case 0x8000:
        case 0x800F:
        case 0x8001:
            return VEXTREL_MB_SLT4_R3;
        case 13:
        case 14:
        case 15:
            return VEXTREL_MB_SLT1;
        case 8:
        case 9:
            return VEXTREL_MB_SLT2;
        default:
            return VEXTREL_MB_SLT4;
    }
}

}  // extern "C"
