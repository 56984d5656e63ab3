// The PVIO supplies of a module: each connector's I/O voltage programmed into the converter of
// its supply, which runs from the module unless the board on the connector drives PVIO itself.
#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/connectors.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/fm_connectors.h"
#include "vextrel/pmbus.h"

namespace fm_power {
namespace {

// PVIO supply of a connector: the four top connectors of a site have one each (0..3); the
// family's other connectors have none of their own (-1) and are left alone; a code that names
// no connector of the family cannot be served (-2).
int supply_of(const Run& run, uint32_t con) {
    const auto code = static_cast<int32_t>(con);
    if (!vextrel_fm_has_connector(run.family->bits, code)) return -2;
    const int32_t own = con_site_relative(code);
    return own <= 3 ? own : -1;
}

bool supported(const Run& run, int32_t millivolt) {
    const auto& list =
        run.family->pvio_millivolts.empty() ? kPvioMillivolts : run.family->pvio_millivolts;
    for (int32_t v : list) {
        if (v == millivolt) return true;
    }
    return false;
}

const char* connector_name(const Run& run, uint32_t con) {
    const bool r3 = run.mb->type == VEXTREL_MB_SLT4_R3;
    const char* name = r3 ? con_name_masked(static_cast<int32_t>(con), 6u)
                          : ConNameList(static_cast<int32_t>(con));
    return name ? name : "????";
}

int32_t program_connector(Run& run, const vextrel_fm_connector& c) {
    const int psu = supply_of(run, c.con);
    if (psu == -2) {
        VEXTREL_ERROR("Invalid prompath con value: 0x%08x\n", c.con);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    const char* name = connector_name(run, c.con);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  processing connector <%s> (psu=%d)\n", name, psu);
    if (psu < 0 || static_cast<size_t>(psu) >= run.family->pvio.size()) return E_VEXTREL_OK;
    if (!supported(run, c.millivolt)) {
        VEXTREL_ERROR("Voltage value not supported: %d at connector <%s>\n", c.millivolt, name);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    const PvioSupply& supply = run.family->pvio[static_cast<size_t>(psu)];
    const Rail& rail = run.family->rails[static_cast<size_t>(supply.rail)];
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  configuring PVIO PSU <%s> (psu=%d)\n", rail.name, psu);
    int32_t s = set_limits(run, rail, c.millivolt / 1000.0, 0.925, 0.95, 0.975, 1.025, 1.05, 1.075);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to set PVIO voltage on connector <%s>: %s\n", name,
                      vextrel_error_name(s));
        return s;
    }
    if (c.provides_pvio) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "    -> provides PVIO\n");
        run.external_run[supply.external_run.expander] |= supply.external_run.mask;
        return pmbus_set_fault_response(run.mb, run.partial, rail.address, PMBUS_FAULT_VOUT_UV, 0,
                                        0, 1);
    }
    run.internal_run[supply.internal_run.expander] |= supply.internal_run.mask;
    s = pmbus_set_operation(run.mb, run.partial, rail.address, 0x80, 1);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("PVIO PSU <%s> (psu=%d) initialization failed: %s\n", rail.name, psu,
                      vextrel_error_name(s));
    }
    return s;
}

}  // namespace

int32_t program_pvio(Run& run) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "determine PVIO_EXT/INT_RUN bits and program PSU\n");
    for (int32_t i = 0; i < run.module->connector_count && i < VEXTREL_FM_MAX_CONNECTORS; ++i) {
        const int32_t s = program_connector(run, run.module->connectors[i]);
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

}  // namespace fm_power
