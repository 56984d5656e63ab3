// Powering the system: motherboard rails, clocks and synchronisation, the FPGA modules with
// their power-good checks and reset release, then the FPGA configuration and what follows it.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/log_macros.h"
#include "quelt/regif.h"
#include "system/up_internal.h"
#include "system/up_steps.h"
#include "vextrel/clock_setup.h"
#include "vextrel/constants.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"
#include "vextrel/fm_connectors.h"
#include "vextrel/up_down.h"

namespace up {
namespace {

// A single wait after every board's modules were powered, before any power-good signal is read.
constexpr auto kPowerGoodSettle = std::chrono::seconds(1);

// SLT1 boards get only the first two rails and skip the JTAG switch setting.
bool is_slt1(int32_t type) {
    return type == VEXTREL_MB_SLT1 || type == VEXTREL_MB_SLT1_R3;
}

// Runs `step` (module, site name) for every module of motherboard `mb`; the first failure ends
// it after `failure` (a format taking the site name and the status name) was reported.
template <class Step>
int32_t each_module(vextrel_handle* system, const Description& d, int32_t mb, const char* failure,
                    Step step) {
    // Visits d.modules in order, filtered to this motherboard. The site name comes from site_key,
    // so the messages show the lowercased name.
    for (const vextrel_fm_module& m : d.modules) {
        if (m.mb != mb) continue;
        const std::string name = site_key(system, mb, m.con);
        int32_t s = step(m, name.c_str());
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR(failure, name.c_str(), vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

// Reports a failure with the 1-based board number and passes the status back unchanged.
int32_t rail_on(vextrel_motherboard& mb, int32_t rail, const char* name) {
    int32_t s = ctrlfpga_power_on(&mb, rail);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Could not turn on %s on motherboard %i: %s\n", name, mb.index + 1,
                      vextrel_error_name(s));
    }
    return s;
}

// Rails are switched in a fixed order, and the first failure stops the rest. SLT1 boards get rails
// 1 and 3, other boards also get rail 4, and type values 2 and 8 also get rails 5 and 6.
int32_t power_motherboard(vextrel_motherboard& mb) {
    VEXTREL_INFO("  Power up motherboard_%d\n", mb.index + 1);
    int32_t s = rail_on(mb, 1, "P3V3");
    if (s == E_VEXTREL_OK) s = rail_on(mb, 3, "P12V_A1");
    if (s != E_VEXTREL_OK || is_slt1(mb.type)) return s;
    s = rail_on(mb, 4, "P12V_C1");
    if (s != E_VEXTREL_OK || (mb.type != 2 && mb.type != 8)) return s;
    s = rail_on(mb, 5, "P12V_A3");
    return s == E_VEXTREL_OK ? rail_on(mb, 6, "P12V_C3") : s;
}

// The power sequences get every connector of the module that its family has, in configuration
// order; a key for a connector the module does not have powers nothing.
std::vector<vextrel_fm_module> with_family_connectors(const Description& d) {
    // Works on a copy, so d.modules keeps its full connector lists.
    std::vector<vextrel_fm_module> modules = d.modules;
    for (vextrel_fm_module& m : modules) {
        const int32_t family = m.product ? fm_family_from_name(m.product) : -1;
        int32_t kept = 0;
        // Compacts the connectors in place while keeping their order. With connectors A, B and C,
        // where the family lacks B, the result is A and C with a count of 2. A null product or a
        // family that is not positive keeps no connector.
        for (int32_t k = 0; k < m.connector_count; ++k) {
            const auto code = static_cast<int32_t>(m.connectors[k].con);
            if (family > 0 && vextrel_fm_has_connector(family, code))
                m.connectors[kept++] = m.connectors[k];
        }
        m.connector_count = kept;
    }
    return modules;
}

int32_t power_modules_of(vextrel_handle* system, Description& d, int32_t mb, int32_t flag,
                         int32_t temperature) {
    VEXTREL_INFO("  power up FPGA modules on motherboard_%d\n", mb + 1);
    // The list covers the modules of every motherboard, not just mb. It points into `powered`,
    // which outlives every call below.
    std::vector<vextrel_fm_module> powered = with_family_connectors(d);
    const vextrel_fm_module_list list{static_cast<int32_t>(powered.size()), powered.data()};
    uint16_t sites = 0;
    // The site mask is built before any module is powered, so an invalid connector fails without
    // switching anything.
    int32_t s = module_sites(d, mb, &sites);
    if (s != E_VEXTREL_OK) return s;
    s = each_module(system, d, mb, "Power up of FPGA module <%s> failed: %s\n",
                    [&](const vextrel_fm_module& m, const char* name) {
                        VEXTREL_INFO("    power up FPGA module <%s>\n", name);
                        return anyboard_power_up(system, &list, mb, site_of(m.con), flag,
                                                 temperature);
                    });
    if (s != E_VEXTREL_OK) return s;
    vextrel_motherboard& board = system->mb[mb];
    // SLT1 boards skip the switch, and SLT4_R3 boards were already routed by route_jtag during the
    // checks. Other boards get the mask: modules at sites 0 and 2 give 0x5.
    if (is_slt1(board.type) || board.type == VEXTREL_MB_SLT4_R3) return E_VEXTREL_OK;
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "JTAG Switch value = 0x%x\n", sites);
    return ctrlfpga_jtag_switch_set(&board, sites);
}

int32_t check_power_goods(vextrel_handle* system, Description& d) {
    std::this_thread::sleep_for(kPowerGoodSettle);
    const vextrel_fm_module_list list = d.list();
    for (int32_t mb = 0; mb < system->mb_count; ++mb) {
        VEXTREL_INFO("  checking power-goods of FPGA modules on motherboard_%d\n", mb + 1);
        int32_t s =
            each_module(system, d, mb, "Power-good check failed on FPGA module <%s>: %s\n",
                        [&](const vextrel_fm_module& m, const char* name) {
                            VEXTREL_INFO("    checking power-goods on FPGA module <%s>\n", name);
                            return anyboard_check_power_good(system, &list, mb, site_of(m.con));
                        });
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

int32_t power_everything(vextrel_handle* system, Description& d, int32_t flag,
                         int32_t temperature) {
    int32_t s = E_VEXTREL_OK;
    // First pass, over every board before any module gets power: the user links go to selectMAP,
    // and SLT4_R3 boards also get their communication FPGAs programmed. The loop stops at the
    // first failure.
    for (int32_t mb = 0; s == E_VEXTREL_OK && mb < system->mb_count; ++mb) {
        s = links_to_selectmap(system->mb[mb]);
        if (s == E_VEXTREL_OK && system->mb[mb].type == VEXTREL_MB_SLT4_R3)
            s = configure_comm_fpgas(system, d, mb);
    }
    // Second pass: module power, board by board. The power-good checks run only when every board
    // succeeded.
    for (int32_t mb = 0; s == E_VEXTREL_OK && mb < system->mb_count; ++mb) {
        s = power_modules_of(system, d, mb, flag, temperature);
    }
    return s == E_VEXTREL_OK ? check_power_goods(system, d) : s;
}

int32_t release_resets(vextrel_handle* system, Description& d, int32_t step) {
    if (skip_step(system, step, "release reset")) return E_VEXTREL_OK;
    const vextrel_fm_module_list list = d.list();
    for (int32_t mb = 0; mb < system->mb_count; ++mb) {
        VEXTREL_INFO("Release resets from FPGA modules on motherboard_%d\n", mb + 1);
        // Resets are released board by board, in module order; the first failure ends the whole
        // release.
        int32_t s = each_module(
            system, d, mb, "Release reset of FPGA module <%s> failed: %s\n",
            [&](const vextrel_fm_module& m, const char* name) {
                VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Release reset from FPGA module <%s>\n", name);
                return anyboard_release_reset(system, &list, mb, site_of(m.con));
            });
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

int32_t after_power_callbacks(vextrel_handle* system, Description& d, int32_t step) {
    // In the cac step no callbacks run at all.
    if (step == VEXTREL_UP_STEP_CAC) {
        VEXTREL_INFO(
            "Skipping plugin callbacks because 'vextrel_up' is running with step == cac\n");
        VEXTREL_INFO(
            "Skipping plugin callbacks because 'vextrel_up' is running with step == cac\n");
        return E_VEXTREL_OK;
    }
    // Board callbacks run before the general ones, and a board callback failure skips the general
    // ones.
    int32_t s = board_callbacks(system, d, VEXTREL_CALLBACK_AFTER_POWER);
    return s == E_VEXTREL_OK ? general_callbacks(system, VEXTREL_CALLBACK_AFTER_POWER, false) : s;
}

// Supplies, clocks and module power; what step 2 and simulation leave out.
int32_t supplies_and_clocks(vextrel_handle* system, Description& d, int32_t flag,
                            int32_t temperature, int32_t step, vextrel_clock_matrix& matrix) {
    // The cac step skips the rails, the clock setup and module power alike, leaving the clock
    // matrix zeroed.
    if (step == VEXTREL_UP_STEP_CAC) {
        VEXTREL_INFO("Skipping system power up because 'vextrel_up' is running with step == cac\n");
        return E_VEXTREL_OK;
    }
    // In simulation no rail is switched, but the clock setup still runs; module power is skipped
    // after it.
    for (int32_t mb = 0; !system->simulation && mb < system->mb_count; ++mb) {
        int32_t s = power_motherboard(system->mb[mb]);
        if (s != E_VEXTREL_OK) return s;
    }
    VEXTREL_INFO("Setup clock and sync...\n");
    int32_t s = setup_clock_sync(system, step, &matrix);
    if (s != E_VEXTREL_OK) return s;
    if (system->simulation) {
        VEXTREL_INFO("Skipping system power up because we are running in simulation mode\n");
        return E_VEXTREL_OK;
    }
    return power_everything(system, d, flag, temperature);
}

}  // namespace

int32_t links_to_selectmap(const vextrel_motherboard& mb) {
    // Writes a single 16-bit zero to the user-links register of the control interface.
    const uint16_t selectmap = 0;
    const int32_t s = quelt_regif_write_16(mb.ctrl, VEXTREL_REG_CTRL_USER_LINKS, 1, &selectmap);
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to switch QUELT to selectMAP: %s\n", vextrel_error_name(s));
    return s;
}

// Sets bit n for each module of mb at site n, so a duplicate site sets the same bit. A negative
// site fails with an internal error and leaves the bits set so far in *sites.
int32_t module_sites(const Description& d, int32_t mb, uint16_t* sites) {
    *sites = 0;
    for (const vextrel_fm_module& m : d.modules) {
        if (m.mb != mb) continue;
        const int32_t site = site_of(m.con);
        if (site < 0) {
            VEXTREL_CRITICAL("invalid con value????\n");
            return E_VEXTREL_INTERNAL_ERROR;
        }
        *sites = static_cast<uint16_t>(*sites | 1u << site);
    }
    return E_VEXTREL_OK;
}

}  // namespace up

// Steps run in order, and the first failure returns its status: supplies and clocks, after-power
// callbacks, reset release, FPGA configuration. Step 1 ends after configuration. Other steps
// continue into after_configuration with the matrix the clock setup filled.
int32_t power_up(vextrel_handle* system, up::Description& d, int32_t progress,
                 int32_t override_flag, int32_t override_temperature, int32_t step) {
    VEXTREL_INFO("Power up and configure system...\n");
    vextrel_clock_matrix matrix{};
    int32_t s =
        up::supplies_and_clocks(system, d, override_flag, override_temperature, step, matrix);
    if (s == E_VEXTREL_OK) s = up::after_power_callbacks(system, d, step);
    if (s == E_VEXTREL_OK) s = up::release_resets(system, d, step);
    if (s == E_VEXTREL_OK) s = up::configure_fpgas(system, d, step, progress);
    if (s != E_VEXTREL_OK || step == 1) return s;
    return up::after_configuration(system, d, step, matrix);
}
