/*
 * Prints a decoded PROM record to standard output: the common lines first, then the lines of the
 * layout that board_type selects. A record whose prom_version is outside the supported range
 * prints nothing but the error. Connector and position names come from lookup functions, and any
 * name they cannot give is replaced by a placeholder. Every count is capped at its array size, so
 * no count can make the printing read past an array.
 */
#include <cstddef>
#include <cstdio>

#include "core/log_macros.h"
#include "vextrel/connectors.h"
#include "vextrel/idprom.h"

// The record is a report for the user at the console: it goes to standard output whatever message
// handler is installed (only the unsupported-version error goes through the handler).
#define PRINT(...) std::printf(__VA_ARGS__)

namespace {

const char* or_unknown(const char* name) {
    // The trailing space is part of the placeholder.
    return name ? name : "???? ";
}

void print_millivolts(int min, int max, int def) {
    PRINT("\tMillivolt <min>:             %dmV\n", min);
    PRINT("\tMillivolt <max>:             %dmV\n", max);
    PRINT("\tMillivolt <default>:         %dmV\n", def);
}

void print_connector(const char* name, const idprom_voltage& v) {
    PRINT("\tConnector                    %s\n", or_unknown(name));
    PRINT("\t  Millivolt <min>:           %d mV\n", v.millivolt_min);
    PRINT("\t  Millivolt <max>:           %d mV\n", v.millivolt_max);
    PRINT("\t  Millivolt <default>:       %d mV\n", v.millivolt_default);
}

// A hand-built record may claim more connectors than its array holds; print only those held.
template <size_t N>
void print_connectors(const idprom_voltage (&list)[N], int count) {
    // A count of 5 with 4 array entries prints 4; a zero or negative count prints none.
    for (int i = 0; i < count && i < static_cast<int>(N); ++i) {
        print_connector(module_con_name(list[i].connector), list[i]);
    }
}

void print_common(const idprom& r) {
    PRINT("\tVendor:                      %s\n", r.vendor);
    PRINT("\tName:                        %s\n", r.name);
    PRINT("\tSerial No:                   %s\n", r.serial_no);
    PRINT("\tRevision:                    %d.%d\n", r.revision_major, r.revision_minor);
    PRINT("\tSize:                        %s\n", r.size);
    PRINT("\tPROM version:                %d\n", r.prom_version);
}

void print_over_temperature(int degrees) {
    PRINT("\tOver-temperature shutdown:   %d deg. Celsius\n", degrees);
}

void print_fm_v1(const idprom_fm_v1& f) {
    PRINT("\tExact Type:                  %s\n", f.exact_type);
    PRINT("\tSpeedgrade:                  %d\n", f.speed_grade);
    print_millivolts(f.millivolt_min, f.millivolt_max, f.millivolt_default);
    print_over_temperature(f.over_temperature_shutdown);
}

void print_fm_v2(const idprom_fm_v2& f) {
    PRINT("\tExact Type:                  %s\n", f.exact_type);
    PRINT("\tSpeedgrade:                  %d\n", f.speed_grade);
    PRINT("\tNumber of connectors:        %d\n", f.connector_count);
    print_over_temperature(f.over_temperature_shutdown);
    print_connectors(f.connectors, f.connector_count);
}

// The part of the two later FPGA module layouts before their connectors.
template <class Fm>
void print_fm_head(const idprom& r, const Fm& f, int connector_count) {
    // A vendor that is neither Intel nor Xilinx prints as UNKNOWN and takes the non-Intel speed
    // grade branch.
    bool intel = f.fpga_vendor == IDPROM_FPGA_VENDOR_INTEL;
    bool xilinx = f.fpga_vendor == IDPROM_FPGA_VENDOR_XILINX;
    PRINT("\tFPGA Vendor:                 %s\n", intel ? "INTEL" : xilinx ? "XILINX" : "UNKNOWN");
    PRINT("\tExact Type:                  %s\n", f.exact_type);
    if (intel) {
        PRINT("\tSpeedgrade:                  %d\n", f.vendor_data.intel.speed_grade);
        PRINT("\tMGT Speedgrade:              %d\n", f.vendor_data.intel.mgt_speed_grade);
        PRINT("\tPower Option:                %c\n", f.vendor_data.intel.power_option);
    } else {
        // For Xilinx this prints the stored grade text. For an unknown vendor it prints "?", since
        // plain_grade counts only Intel vendor data.
        PRINT("\tSpeedgrade:                  %s\n", idprom_get_fpga_speed_grade_as_text(&r));
    }
    PRINT("\tTemperaturegrade             %c\n", f.temperature_grade);
    // The count comes as a parameter so that v4 can include its grouped connectors in the total.
    PRINT("\tNumber of connectors:        %d\n", connector_count);
    print_over_temperature(f.over_temperature_shutdown);
}

// Grouped connector j belongs to the first group whose running connector count exceeds j.
const idprom_voltage* group_of(const idprom_fm_v4& f, int j) {
    // The group's `connector` field is used as a count. With groups holding 2 and 3, j = 0 or 1
    // maps to the first group, 2 to 4 to the second, and 5 or more to none.
    int running = 0;
    for (const idprom_voltage& g : f.groups) {
        running += g.connector;
        if (running > j) return &g;
    }
    return nullptr;
}

void print_fm_v4(const idprom& r, const idprom_fm_v4& f) {
    print_fm_head(r, f, f.connector_count + f.group_connector_count);
    print_connectors(f.connectors, f.connector_count);
    // Capped at IDPROM_FM_V4_GROUPED_MAX because group_kinds has that many entries.
    for (int j = 0; j < f.group_connector_count && j < IDPROM_FM_V4_GROUPED_MAX; ++j) {
        const char* name = kind_name_from_byte(f.group_kinds[j]);
        const idprom_voltage* group = group_of(f, j);
        if (group) {
            print_connector(name, *group);
        } else {
            PRINT("\tConnector                    %s\n", or_unknown(name));
        }
    }
}

template <class Eb>
void print_eb_tail(const Eb& e) {
    PRINT("\tIs interconnection board:    %d\n", e.is_interconnection_board);
    print_millivolts(e.millivolt_min, e.millivolt_max, e.millivolt_default);
    PRINT("\tProvides PV_IO:              %d\n", e.provides_pv_io);
    PRINT("\tUser:                        %s\n", e.user);
}

void print_eb_v1(const idprom_eb_v1& e) {
    PRINT("\tRelative connector position: %s\n", e.relative_connector_position);
    PRINT("\tHas top connector:           %d\n", e.has_top_connector);
    print_eb_tail(e);
}

template <class Eb>
void print_eb_with_tops(const Eb& e) {
    PRINT("\tRelative connector position: %s\n", e.relative_connector_position);
    // The type is printed twice, as a plain number and again as "V<n>".
    PRINT("\tBottom connector type:       %d (V%d)\n", e.bottom_connector_type,
          e.bottom_connector_type);
    PRINT("\tNumber of top connectors:    %d\n", e.top_connector_count);
    for (int i = 0; i < e.top_connector_count && i < IDPROM_EB_MAX_TOP_CONNECTORS; ++i) {
        const idprom_top_connector& top = e.top_connectors[i];
        PRINT("\tConnector index:             %d\n", i);
        PRINT("\t  Connector type:            %d (V%d)\n", top.type, top.type);
        // The position number is turned into a name by ConNameList.
        PRINT("\t  Rel. connector position:   %s\n",
              or_unknown(ConNameList(top.relative_position)));
    }
    print_eb_tail(e);
}

void print_cable(const idprom_cable& c, bool v2) {
    PRINT("\tNumber of connectors:        %d\n", c.connector_count);
    PRINT("\tConnector ID:                %d\n", c.connector_id);
    print_millivolts(c.millivolt_min, c.millivolt_max, c.millivolt_default);
    if (v2) PRINT("\tConnector type:              %d (V%d)\n", c.connector_type, c.connector_type);
}

}  // namespace

extern "C" void idprom_print(const idprom* record) {
    // The record is dereferenced at once, so it must not be null.
    const idprom& r = *record;
    if (r.prom_version < IDPROM_VERSION_MIN || r.prom_version > IDPROM_VERSION_MAX) {
        VEXTREL_ERROR("IDPROM or Vextrel software needs to be updated!\n");
        return;
    }
    print_common(r);
    const auto& d = r.board_data;
    switch (r.board_type) {
        case IDPROM_BOARD_FM_V1:
            print_fm_v1(d.fm_v1);
            break;
        case IDPROM_BOARD_EB_V1:
            print_eb_v1(d.eb_v1);
            break;
        case IDPROM_BOARD_CABLE:
            print_cable(d.cable, false);
            break;
        case IDPROM_BOARD_FM_V2:
            print_fm_v2(d.fm_v2);
            break;
        case IDPROM_BOARD_EB_V2:
            print_eb_with_tops(d.eb_v2);
            break;
        case IDPROM_BOARD_CABLE_V2:
            print_cable(d.cable_v2, true);
            break;
        case IDPROM_BOARD_FM_V3:
            print_fm_head(r, d.fm_v3, d.fm_v3.connector_count);
            print_connectors(d.fm_v3.connectors, d.fm_v3.connector_count);
            break;
        case IDPROM_BOARD_FM_V4:
            print_fm_v4(r, d.fm_v4);
            break;
        case IDPROM_BOARD_EB_V3:
            print_eb_with_tops(d.eb_v3);
            break;
        default:
            break;  // the others print only the common lines
    }
}
