// SLT4-R3 motherboards reach their sites' SelectMAP ports through communication FPGAs, which
// the power-up loads before the modules are powered.
#include <string>

#include "core/log_macros.h"
#include "quelt/identify.h"
#include "quelt/regif.h"
#include "system/up_steps.h"
#include "vextrel/config.h"
#include "vextrel/epsilon.h"
#include "vextrel/errors.h"
#include "vextrel/up_down.h"

namespace up {
namespace {

// Controllers whose ctrl_rev is below this get the older file. For example, 1969 gives
// "/fw/epsilon_com_top_2018C.bit" and 1970 gives "/fw/epsilon_com_top.bit".
constexpr uint32_t kOldBitstreamBelowRev = 1970;

// The file named by the environment, else the installation's file for the controller revision.
std::string comm_bitfile(const vextrel_motherboard& mb) {
    // The environment override wins whatever the controller revision is.
    if (const char* file = vextrel_env_value("LIBVEXTREL_EPSILON_COM_BITFILE")) return file;
    const char* dir = vextrel_env_value("VEXTREL");
    // With VEXTREL unset the path starts empty, giving "/fw/epsilon_com_top.bit". With VEXTREL set
    // to "/opt/v" it gives "/opt/v/fw/epsilon_com_top.bit".
    std::string path = dir ? dir : "";
    path += mb.ctrl_rev < kOldBitstreamBelowRev ? "/fw/epsilon_com_top_2018C.bit"
                                                : "/fw/epsilon_com_top.bit";
    return path;
}

}  // namespace

// Writes 0 to the SelectMAP switch register of motherboard `mb` (zero-based, logged as mb + 1) and
// rescans the QUELT domain. Only then does it load the communication bitstream once per module on
// that board. Any failure returns at once, leaving the remaining modules unloaded.
int32_t configure_comm_fpgas(vextrel_handle* system, Description& d, int32_t mb) {
    uint16_t zero = 0;
    int32_t s = quelt_regif_write_16(system->mb[mb].ctrl, VEXTREL_REG_CTRL_SMAP_SWITCH, 1, &zero);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to switch QUELT to selectMAP(gen2 MB): %s\n", vextrel_error_name(s));
        return s;
    }
    if ((s = quelt_identify_scan(system->domain)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to identify gen2 MB: %s\n", vextrel_error_name(s));
        return s;
    }
    // Computed once per call, since the file depends only on the motherboard.
    const std::string file = comm_bitfile(system->mb[mb]);
    // Modules of other motherboards are skipped. A board with no modules loads nothing and returns
    // E_VEXTREL_OK.
    for (const vextrel_fm_module& m : d.modules) {
        if (m.mb != mb) continue;
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "Detected CTRL FPGA Release %d. Loading %s bitfile into COMM FPGA\n",
                      static_cast<int>(system->mb[mb].ctrl_rev), file.c_str());
        s = epsilon_com_fpga_configure(system, m.con, mb, file.c_str());
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Could not configure Communication FPGA  %s on MB%d !\n", file.c_str(),
                          mb + 1);
            return s;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace up
