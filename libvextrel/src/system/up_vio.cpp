// I/O voltages of the FPGA-module connectors: a fixed value from the configuration file, or,
// for "AUTO", the connector's default when it is a supported voltage and otherwise the highest
// supported voltage within the connector's range; then every assigned voltage is checked
// against the range the module's PROM gives.
#include <libconfig.h>

#include <cstring>
#include <string>

#include "core/log_macros.h"
#include "system/up_internal.h"
#include "vextrel/config.h"
#include "vextrel/connectors.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"

namespace up {
namespace {

constexpr int32_t kSupported[] = {3300, 2500, 1800, 1500, 1350, 1250, 1200, 1100};
constexpr int32_t kUndetermined = 0;

struct Range {
    int32_t min, max, def;
};

bool is_supported(int32_t mv) {
    for (int32_t v : kSupported)
        if (v == mv) return true;
    return false;
}

// Connector number on the module of a site-relative code (0..3, 16..19, 35, 36), or -1.
int32_t connector_number(const char* name) {
    for (const vextrel_con_name* r = vextrel_con_name_rows(VEXTREL_CON_LIST_MODULE); r->name; ++r) {
        const bool plain = (r->code >= 0 && r->code <= 3) || (r->code >= 16 && r->code <= 19) ||
                           r->code == 35 || r->code == 36;
        if (plain && std::strcmp(r->name, name) == 0) return r->code;
    }
    return -1;
}

// Connector code on the motherboard of connector `number` of the module at site base `base`.
uint32_t motherboard_code(int32_t number, uint32_t base) {
    return static_cast<uint32_t>(number) + (number >= 35 ? base / 2 : base);
}

const idprom_voltage* record_of(const idprom_voltage* records, int count, int32_t number) {
    for (int i = 0; i < count; ++i)
        if (records[i].connector == number) return &records[i];
    return nullptr;
}

// Range and default of connector `number` from the module's PROM.
int32_t range_of(const idprom& p, int32_t number, Range& out) {
    const idprom_voltage* r = nullptr;
    switch (p.board_type) {
        case 1:
            out = {p.board_data.fm_v1.millivolt_min, p.board_data.fm_v1.millivolt_max,
                   p.board_data.fm_v1.millivolt_default};
            return E_VEXTREL_OK;
        case 7:
            r = record_of(p.board_data.fm_v2.connectors, p.board_data.fm_v2.connector_count,
                          number);
            break;
        case 10:
            r = record_of(p.board_data.fm_v3.connectors, p.board_data.fm_v3.connector_count,
                          number);
            break;
        case 11:
            r = record_of(p.board_data.fm_v4.connectors, p.board_data.fm_v4.connector_count,
                          number);
            break;
        default:
            VEXTREL_CRITICAL("Invalid boardtype %d????\n", p.board_type);
            return E_VEXTREL_INTERNAL_ERROR;
    }
    if (!r) {
        VEXTREL_CRITICAL("connector not found in IDPROM???\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    out = {r->millivolt_min, r->millivolt_max, r->millivolt_default};
    return E_VEXTREL_OK;
}

int32_t millivolt_of_name(const char* text) {
    const vextrel_voltage_name* rows = vextrel_voltage_name_rows();
    for (int32_t i = 0; i < voltage_name_count(); ++i)
        if (std::strcmp(rows[i].name, text) == 0) return rows[i].millivolt;
    return -1;
}

const char* where(vextrel_handle* system, const vextrel_fm_module& m, uint32_t con) {
    return vextrel_con_position_text(&system->scratch, system->mb[m.mb].type, m.mb,
                                     static_cast<int32_t>(con), 0);
}

int32_t automatic(vextrel_handle* system, const vextrel_fm_module& m, uint32_t con,
                  const Range& r) {
    if (is_supported(r.def)) return r.def;
    if (r.def != 0) {
        VEXTREL_WARNING(
            "The default VIO of %dmV of connector <%s> is not a supported voltage "
            "and is ignored\n",
            r.def, where(system, m, con));
    }
    for (int32_t v : kSupported)
        if (v >= r.min && v <= r.max) return v;
    VEXTREL_ERROR("The VIO value cannot be determined for the connector <%s>\n",
                  where(system, m, con));
    return -1;
}

// The v_io_<connector> keys of one configured module.
int32_t module_vio(vextrel_handle* system, Description& d, size_t index) {
    vextrel_fm_module& m = d.modules[index];
    const config_setting_t* section = config_lookup(vextrel_config(system), m.config_path);
    const idprom& prom = d.proms[static_cast<size_t>(d.module_board[index])];
    m.connector_count = 0;
    for (int i = 0; section && i < config_setting_length(section); ++i) {
        const config_setting_t* s = config_setting_get_elem(section, static_cast<unsigned>(i));
        const char* name = config_setting_name(s);
        const char* text = config_setting_get_string(s);
        if (!name || std::strncmp(name, "v_io_", 5) != 0 || !text) continue;
        const int32_t number = connector_number(name + 5);
        if (number < 0 || m.connector_count >= VEXTREL_FM_MAX_CONNECTORS) continue;
        vextrel_fm_connector& c = m.connectors[m.connector_count++];
        c.con = motherboard_code(number, m.con);
        c.millivolt = kUndetermined;
        int32_t mv = millivolt_of_name(text);
        if (mv <= 0) {
            Range r{};
            int32_t s2 = range_of(prom, number, r);
            if (s2 != E_VEXTREL_OK) return s2;
            mv = automatic(system, m, c.con, r);
            if (mv < 0) return E_VEXTREL_VIO_INVALID_VALUE;
        }
        c.millivolt = mv;
    }
    return E_VEXTREL_OK;
}

int32_t check_connector(vextrel_handle* system, Description& d, size_t index,
                        const vextrel_fm_connector& c) {
    const vextrel_fm_module& m = d.modules[index];
    if (c.millivolt == kUndetermined) {
        VEXTREL_ERROR("VIO rule check failed for connector <%s>:\n", where(system, m, c.con));
        VEXTREL_ERROR("  The VIO voltage of this connector was not determined.\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    Range r{};
    const int32_t number = static_cast<int32_t>(c.con - (c.con >= 35 ? m.con / 2 : m.con));
    int32_t s = range_of(d.proms[static_cast<size_t>(d.module_board[index])], number, r);
    if (s != E_VEXTREL_OK) return s;
    if (c.millivolt < r.min || c.millivolt > r.max) {
        VEXTREL_ERROR("VIO rule check failed for connector <%s>:\n", where(system, m, c.con));
        VEXTREL_ERROR(
            "  The VIO voltage of %dmV is not within the supported range %dmV...%dmV of "
            "this connector.\n",
            c.millivolt, r.min, r.max);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    const bool r3 = (system->mb[m.mb].type & VEXTREL_MB_R3_MASK) != 0;
    VEXTREL_INFO("  VIO voltage for connector <%s> is set to %dmV\n",
                 vextrel_con_position_text(&system->scratch, system->mb[m.mb].type, m.mb,
                                           static_cast<int32_t>(c.con), r3 ? 1 : 0),
                 c.millivolt);
    return E_VEXTREL_OK;
}

}  // namespace

int32_t determine_vio(vextrel_handle* system, Description& d) {
    VEXTREL_INFO("Determining VIO voltages for all connectors...\n");
    for (size_t i = 0; i < d.modules.size(); ++i) {
        if (!d.modules[i].config_path) continue;
        int32_t s = module_vio(system, d, i);
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

int32_t vio_rule_check(vextrel_handle* system, Description& d) {
    VEXTREL_INFO("Performing VIO rule check for all connectors...\n");
    for (size_t i = 0; i < d.modules.size(); ++i) {
        for (int32_t k = 0; k < d.modules[i].connector_count; ++k) {
            int32_t s = check_connector(system, d, i, d.modules[i].connectors[k]);
            if (s != E_VEXTREL_OK) return s;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace up
