// Power-down of one motherboard: the FPGA modules on its sites by their families, then the
// board itself.
#include "core/log_macros.h"
#include "motherboard/status_internal.h"
#include "power/fm_power_down_site.h"
#include "system/up_down_internal.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"
#include "vextrel/idprom.h"
#include "vextrel/status.h"
#include "vextrel/up_down.h"

namespace power_down {
namespace {

bool is_site(uint32_t con) {
    return con == 0 || con == 4 || con == 8 || con == 12;
}

// The family power-down of the module at `path`, if its family has one.
int32_t power_down_module(vextrel_handle* system, int32_t index, vextrel_prompath path) {
    idprom prom{};
    int32_t s = read_idprom(system, &path, &prom);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Error reading motherboard IDPROM on motherboard_%d: %s\n", index + 1,
                      vextrel_error_name(s));
        return s;
    }
    const int32_t family = vextrel_fm::family_of(prom.name);
    const auto con = static_cast<int32_t>(path.con);
    if (family < 0) {
        VEXTREL_WARNING("Cannot power down unknown FPGA module: %s\n", prom.name);
    } else if (family & VEXTREL_FM_ZETA_FAMILIES) {
        return zeta_power_down(system, index, con);
    } else if (family & VEXTREL_FM_KAPPA_FAMILY) {
        return kappa_power_down(system, index, con);
    } else {
        VEXTREL_WARNING("No power down routine found for FPGA module: %s\n", prom.name);
    }
    return E_VEXTREL_OK;
}

int32_t power_down_modules(vextrel_handle* system, int32_t index) {
    vextrel_mb_status status{};
    if (__vextrel_get_mb_status(system, index, &status) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Could not read mb status\n");
        return E_VEXTREL_OK;
    }
    if (!status.site_bits[0]) return E_VEXTREL_OK;
    int32_t first = E_VEXTREL_OK;
    for (int32_t i = 0; i < system->board_count; ++i) {
        const vextrel_prompath& path = system->boards[i];
        if (path.mb != index || path.level != 0 || !is_site(path.con)) continue;
        int32_t s = power_down_module(system, index, path);
        if (first == E_VEXTREL_OK) first = s;
    }
    return first;
}

}  // namespace

int32_t power_down_board(vextrel_handle* system, int32_t index) {
    vextrel_motherboard* mb = &system->mb[index];
    VEXTREL_INFO("  Power down FPGA modules\n");
    if (!vextrel_status::mgmt_ready(*mb)) {
        // Only the open gets here, when a controller FPGA failed before the management channels
        // were looked up; without one nothing on the board can be switched.
        VEXTREL_WARNING(
            "  Power down of motherboard_%d skipped: its management channel is not set up\n",
            index + 1);
        return E_VEXTREL_OK;
    }
    int32_t first = power_down_modules(system, index);
    VEXTREL_INFO("  Power down motherboard_%d\n", index + 1);
    int32_t s = ctrlfpga_power_down_motherboard(mb);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Disable power failed on motherboard_%d: %s\n", index + 1,
                      vextrel_error_name(s));
        if (first == E_VEXTREL_OK) first = s;
    }
    return first;
}

}  // namespace power_down
