// The board list of the system scan: one prompath and one owned address copy per PROM found.
#include <cstdlib>

#include "vextrel/scan.h"

extern "C" void vextrel_board_list_free(vextrel_handle* system) {
    if (!system) return;
    for (int32_t i = 0; i < system->board_count; ++i) std::free(system->board_idprom[i]);
    std::free(system->board_idprom);
    std::free(system->boards);
    system->board_idprom = nullptr;
    system->boards = nullptr;
    system->board_count = 0;
}
