// The FPGA-module status query: the module's PROM names its family, whose status reader fills
// the record.
#include "vextrel/fm_status.h"

#include <cstring>

#include "boardio/idprom_failure.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "motherboard/status_internal.h"
#include "power/fm_sequence.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/idprom.h"

// The record crosses the C interface, so its size is pinned to VEXTREL_FM_STATUS_SIZE at compile
// time.
static_assert(sizeof(vextrel_fm_status) == VEXTREL_FM_STATUS_SIZE, "status record is 688 bytes");

namespace fm_power {
int32_t read_family_status(Run& run, vextrel_fm_status* status);
}

namespace {

// Board types 1, 7, 10 and 11 are the only PROM entries accepted as FPGA modules; module_family
// refuses any other.
bool is_module_kind(uint8_t board_type) {
    return board_type == 1 || board_type == 7 || board_type == 10 || board_type == 11;
}

// The module's family from its PROM, or the failure.
int32_t module_family(vextrel_handle* system, vextrel_prompath path, int32_t* family) {
    idprom prom{};
    const int32_t s = read_idprom(system, &path, &prom);
    if (s != E_VEXTREL_OK) {
        report_idprom_read_failure(system, path, s);
        return s;
    }
    if (!is_module_kind(prom.board_type)) {
        VEXTREL_ERROR("The IDPROM of the <%s> is not an FPGA module\n",
                      vextrel_prompath_to_text(system, &path));
        return E_VEXTREL_IDPROM_WRONG_ENTRY;
    }
    *family = fm_family_from_name(prom.name);
    if (*family < 0 || vextrel_fm_family_code(*family) < 0) {
        VEXTREL_ERROR("The IDPROM of the <%s> is not a supported FPGA module: '%s'\n",
                      vextrel_prompath_to_text(system, &path), prom.name);
        return E_VEXTREL_IDPROM_WRONG_ENTRY;
    }
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

int32_t __vextrel_get_fm_status(vextrel_handle* system, int32_t mb, int32_t con,
                                vextrel_fm_status* status) {
    if (!system || !status) return E_VEXTREL_MISSING_HANDLE;
    if (!vextrel_status::valid_index(system, mb, "vextrel_get_fm_status")) {
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // The connector must be a multiple of four from 0 to 12; it is divided by four below to give
    // sites 0 to 3.
    if (con != 0 && con != 4 && con != 8 && con != 12) {
        VEXTREL_ERROR(
            "Invalid parameter for vextrel_get_fm_status(): The FPGA module parameter has an "
            "invalid value\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // The record is zeroed first. If the reader fails part way, the family and the readings taken
    // so far stay filled and the fields not yet reached read as zero.
    std::memset(status, 0, sizeof *status);
    int32_t family = 0;
    int32_t s = module_family(system, vextrel_prompath{mb, static_cast<uint32_t>(con), 0}, &family);
    if (s != E_VEXTREL_OK) return s;
    status->family = static_cast<uint32_t>(family);
    fm_power::Run run;
    run.system = system;
    run.mb = &system->mb[mb];
    run.family = fm_power::family_of_code(vextrel_fm_family_code(family));
    run.partial[0] = 3;
    // Every bus access of the reader goes through this partial path, whose second byte is the
    // site; con 8, for example, gives 2.
    run.partial[1] = static_cast<uint8_t>(con / 4);
    return fm_power::read_family_status(run, status);
}

int32_t vextrel_get_fm_status(vextrel_handle* system, int32_t mb, int32_t con,
                              vextrel_fm_status* status) {
    // The public entry runs the whole query inside ctrlfpga::locked; the double-underscore variant
    // takes no lock itself.
    return ctrlfpga::locked(system,
                            [&] { return __vextrel_get_fm_status(system, mb, con, status); });
}
}
