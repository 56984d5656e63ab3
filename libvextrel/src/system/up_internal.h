// The bring-up's own view of the system while one run lasts: the PROM of every board of the
// scan, the FPGA modules as the power sequences want them, and the steps that fill and use it.
#ifndef VEXTREL_SRC_SYSTEM_UP_INTERNAL_H
#define VEXTREL_SRC_SYSTEM_UP_INTERNAL_H

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "system/up_xtypes.h"
#include "vextrel/clock_setup.h"
#include "vextrel/fm_power.h"
#include "vextrel/handle.h"
#include "vextrel/idprom.h"
#include "vextrel/plugin.h"
#include "vextrel/up.h"

// The bring-up's description of the system, as plugins see it (opaque) through
// vextrel_callback_args.
struct vextrel_system_description {
    std::vector<idprom> proms;  // one per board of the handle's board list
    std::vector<vextrel_fm_module> modules;
    std::vector<int32_t> module_board;  // board-list index of each module
    std::deque<std::string> texts;      // storage for the texts the module records borrow
    std::vector<vextrel_xboard_instance> xboards;
    std::deque<std::vector<vextrel_xboard>> xboard_records;  // the boards of each instance
    std::vector<up::XBoard> xb;       // extension boards and cables, linked by the PROM check
    std::vector<up::Connector> cons;  // connectors of the I/O-voltage decision

    vextrel_fm_module_list list() { return {static_cast<int32_t>(modules.size()), modules.data()}; }
    const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

namespace up {

using Description = ::vextrel_system_description;

// Site 0..3 of a module site base (0, 4, 8, 12), or -1.
inline int32_t site_of(uint32_t con) {
    return (con % 4 == 0 && con <= 12) ? static_cast<int32_t>(con / 4) : -1;
}

// Lower-case configuration name of a site ("ta1", "fa1", ...) on motherboard `mb`.
std::string site_key(const vextrel_handle* system, int32_t mb, uint32_t con);

// The configuration analysis, and the PROM and configuration-to-hardware checks, each with the
// message of its failure.
int32_t analyse_config(vextrel_handle* system);
int32_t check_proms_and_links(vextrel_handle* system, Description& d, int32_t set_provides_pvio);

int32_t collect_and_check_idproms(vextrel_handle* system, Description& d);
int32_t link_and_check_configfile(vextrel_handle* system, Description& d);
int32_t determine_vio(vextrel_handle* system, Description& d);
int32_t vio_rule_check(vextrel_handle* system, Description& d);

// Board callbacks (over the configured extension-board instances) and general callbacks of a
// func_type, with the failure message; skipped in simulation with its line.
int32_t board_callbacks(vextrel_handle* system, Description& d, int32_t func_type);
int32_t general_callbacks(vextrel_handle* system, int32_t func_type, bool in_simulation_too);

// True (after its "Skipping <what> because ..." line) when step 2 or simulation leaves `what`
// out.
bool skip_step(const vextrel_handle* system, int32_t step, const char* what);

// Switches the module links of every motherboard to SelectMAP (`to_user` false) or to the user
// designs.
int32_t switch_links(vextrel_handle* system, bool to_user);

// Waits `ms` milliseconds, through the backend's wait in simulation.
void wait_ms(vextrel_handle* system, int64_t ms);

}  // namespace up

int32_t xr_vextrel_up_run(up::Description& d, vextrel_handle* system,
                          const vextrel_up_options& options);
int32_t power_up(vextrel_handle* system, up::Description& d, int32_t progress,
                 int32_t override_flag, int32_t override_temperature, int32_t step);

#endif
