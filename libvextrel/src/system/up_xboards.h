// Extension boards and cables in the bring-up: which PROMs they are, how they stack, and the
// steps that link them with each other, with the modules and with the configuration file.
#ifndef VEXTREL_SRC_SYSTEM_UP_XBOARDS_H
#define VEXTREL_SRC_SYSTEM_UP_XBOARDS_H

#include <stdint.h>

#include <string>

#include "system/up_internal.h"

namespace up {

// The vendor text of the maker's own boards; motherboards and modules must carry it.
inline constexpr const char* kMaker = "vextrel";
// The maker's two-part cable: its halves are paired by their serial numbers.
inline constexpr const char* kSplitCable = "CBL-V2-SPLIT";

bool is_module_type(uint8_t type);      // 1, 7, 10, 11
bool is_extension_board(uint8_t type);  // 2, 8, 12
bool is_cable(uint8_t type);            // 3, 6, 9, 13 (13 has the extension-board layout)
bool is_maker(const idprom& prom);
bool is_split_cable(const idprom& prom);
// One of the maker's loop-back extension boards that may be told to provide PVIO.
bool is_loopback_board(const idprom& prom);

// Site 0..3 of a connector code, or -1.
int32_t site_of_code(uint32_t con);
// The same connector `sites` sites further (may leave the range: check with site_of_code).
uint32_t shift_sites(uint32_t con, int32_t sites);
// Connector generation of a code: 0 plain, 1 V1, 2 V2.
int32_t connector_generation(uint32_t con);
// Code of a size connector name ("a1", "b2", "a1v1") on the motherboard's R1 list, or -1.
int32_t size_connector_code(const char* name);
// Site-relative code of a module connector name ("ta1", "tb1v2", ...; any case), or -1.
int32_t module_connector_code(const std::string& name);
// "MBn <connector> <level>" of a slot, valid until the next text of the handle.
const char* slot_text(vextrel_handle* system, const Slot& slot);

// Step 2 of the PROM check: the V2 connectors' GPIO expanders are prepared for the boards on
// them.
int32_t prepare_gpio_expanders(vextrel_handle* system, Description& d);
// The extension boards and cables of the scan, the halves of two-part cables paired.
int32_t collect_xboards(vextrel_handle* system, Description& d);
int32_t pair_split_cables(vextrel_handle* system, Description& d);
// Every board to the board or module below it through its connectors, then the listing.
int32_t link_xboards(vextrel_handle* system, Description& d);
// Only boards directly on a module may provide PVIO.
int32_t check_pvio_stacking(vextrel_handle* system, Description& d);
// The set-provides-pvio option: the maker's loop-back boards (and the boards under them)
// provide PVIO.
void set_provides_pvio(vextrel_handle* system, Description& d);
// The boards of "system_configuration.x_board_list" against the boards found.
int32_t link_and_check_configfile_xboard(vextrel_handle* system, Description& d);

}  // namespace up

#endif
