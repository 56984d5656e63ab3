/*
 * Holds fixed tables of FPGA-module products with their family bits, I/O voltage names with their
 * millivolts, motherboard variants and board sizes. Look-ups by name or value scan these tables in
 * order. The other functions derive values by rule: a speed-grade number, a default temperature
 * grade by family and product, and a site name chosen by hardware revision. Unknown inputs give
 * -1, null or 0, and a temperature grade asked for an unsupported family is also logged as
 * critical.
 */
#include "vextrel/constants.h"

#include <cstring>
#include <iterator>

#include "core/log_macros.h"

namespace {

// Module product designations, grouped by family. The lettering follows the family bit.
constexpr vextrel_fm_family kFamilies[] = {
    {"FM-A1", 1},      {"FM-A2", 1},    {"FM-A3", 1},    {"FM-A4", 1},    {"FM-B1", 2},
    {"FM-B2", 2},      {"FM-B3", 2},    {"FM-B4", 2},    {"FM-B5", 2},    {"FM-C1", 4},
    {"FM-C2", 4},      {"FM-C3", 4},    {"FM-C4", 4},    {"FM-C5", 4},    {"FM-C6", 4},
    {"FM-D1C", 8},     {"FM-D2C", 8},   {"FM-D3", 8},    {"FM-D4", 8},    {"FM-D5", 8},
    {"FM-D6", 8},      {"FM-E1C", 16},  {"FM-E2C", 16},  {"FM-E3", 16},   {"FM-E4", 16},
    {"FM-E5", 16},     {"FM-E6", 16},   {"FM-E7", 16},   {"FM-E8", 16},   {"FM-E9", 16},
    {"FM-E10-ES", 16}, {"FM-F1", 32},   {"FM-F2", 32},   {"FM-F3", 32},   {"FM-F4", 32},
    {"FM-F5", 32},     {"FM-G1", 64},   {"FM-G2", 64},   {"FM-G3", 64},   {"FM-G4", 64},
    {"FM-G5", 64},     {"FM-G6", 64},   {"FM-H1", 128},  {"FM-H2", 128},  {"FM-H3", 128},
    {"FM-H4", 128},    {"FM-H5", 128},  {"FM-H6", 128},  {"FM-I1", 256},  {"FM-J1", 512},
    {"FM-K1", 1024},   {"FM-L1", 2048}, {"FM-L2", 2048}, {"FM-L3", 2048}, {"FM-M1", 4096},
    {"FM-M2", 4096},
};

// The engineering-sample product keeps the industrial grade at every speed grade.
constexpr const char* kEngineeringSample = "FM-E10-ES";
// The two commercial product lines of families 8 and 16 ship speed grade 1 as 'C'.
constexpr const char* kCommercialLines[] = {"FM-D1C", "FM-D2C", "FM-E1C", "FM-E2C"};

// The values are in millivolts, with AUTO given as 0.
constexpr vextrel_voltage_name kVoltages[] = {
    {"AUTO", 0},     {"P1V0", 1000}, {"P1V1", 1100}, {"P1V2", 1200}, {"P1V25", 1250},
    {"P1V35", 1350}, {"P1V5", 1500}, {"P1V8", 1800}, {"P2V5", 2500}, {"P3V3", 3300},
};

struct Variant {
    int32_t value;
    const char* name;
};
constexpr Variant kVariants[] = {
    {VEXTREL_MB_SLT2, "SLT2-R1"},    {VEXTREL_MB_SLT4, "SLT4-R1/R2"},
    {VEXTREL_MB_SLT1, "SLT1-R1/R2"}, {VEXTREL_MB_SLT4_R3, "SLT4-R3"},
    {VEXTREL_MB_SLT2_R3, "SLT2-R3"}, {VEXTREL_MB_SLT1_R3, "SLT1-R3"},
};

bool is_intel_family(int32_t family) {
    return (family & VEXTREL_FM_INTEL_FAMILIES) != 0;
}

bool is_commercial_line(const char* product) {
    for (const char* p : kCommercialLines) {
        // A null product matches no line.
        if (product && std::strcmp(product, p) == 0) return true;
    }
    return false;
}

// These families have a known letter but no default grade; the names are used only in the critical
// message of DefaultFMTempGrade.
const char* family_without_default(int32_t family) {
    switch (family) {
        case 32:
            return "FM-F";
        case 64:
            return "FM-G";
        case 128:
            return "FM-H";
        case 512:
            return "FM-J";
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" {

// Each row holds a size name, its number of positions and the position names; the row with a null
// name and -1 ends the table.
const vextrel_board_size board_size_table[] = {
    {"A1A1", 1, {"a1"}},
    {"A1A2", 2, {"a1", "a2"}},
    {"A1B1", 2, {"a1", "b1"}},
    {"A1B2", 4, {"a1", "a2", "b1", "b2"}},
    {"A2A3", 2, {"a2", "a3"}},
    {"B1C1", 2, {"b1", "c1"}},
    {"B2C3", 4, {"b2", "b3", "c2", "c3"}},
    {"A1A1V1", 1, {"a1"}},
    {"A2A2V1", 1, {"a2"}},
    {"A1A1V2", 1, {"a1"}},
    {"A1A2V1", 1, {"a1"}},
    {"A1B2V1", 6, {"a1", "a2", "b1", "b2", "a1v1", "a2v1"}},
    {"X", 1, {"x1"}},
    {nullptr, -1, {}},
};

const char* mb_variant_name(int32_t variant) {
    for (const auto& v : kVariants) {
        if (v.value == variant) return v.name;
    }
    return nullptr;
}

int32_t mb_variant_from_name(const char* name) {
    // Null and unrecognised names give SLT4. The three R3 names are compared exactly before the
    // SLT1 prefix test, so SLT1-R3 does not fall into SLT1, while any other name starting with
    // SLT1 does.
    if (!name) return VEXTREL_MB_SLT4;
    if (std::strcmp(name, "SLT4-R3") == 0) return VEXTREL_MB_SLT4_R3;
    if (std::strcmp(name, "SLT2-R3") == 0) return VEXTREL_MB_SLT2_R3;
    if (std::strcmp(name, "SLT1-R3") == 0) return VEXTREL_MB_SLT1_R3;
    if (std::strncmp(name, "SLT1", 4) == 0) return VEXTREL_MB_SLT1;
    if (std::strcmp(name, "SLT2-R1") == 0) return VEXTREL_MB_SLT2;
    return VEXTREL_MB_SLT4;
}

const vextrel_fm_family* vextrel_fm_family_rows(void) {
    return kFamilies;
}

int32_t fm_family_count(void) {
    return static_cast<int32_t>(std::size(kFamilies));
}

int32_t fm_family_from_name(const char* product) {
    if (!product) return -1;
    for (const auto& f : kFamilies) {
        if (std::strcmp(f.product, product) == 0) return f.family;
    }
    return -1;
}

const vextrel_voltage_name* vextrel_voltage_name_rows(void) {
    return kVoltages;
}

int32_t voltage_name_count(void) {
    return static_cast<int32_t>(std::size(kVoltages));
}

int32_t speed_grade_number(int32_t family, int32_t grade) {
    // Outside the families in VEXTREL_FM_INTEL_FAMILIES, the grade moves to the high byte, so 2
    // gives 512. Inside them, grades 1 to 3 are reversed to 3 to 1, and any other grade gives -1.
    if (!is_intel_family(family)) return grade * 256;
    if (grade < 1 || grade > 3) return -1;
    return 4 - grade;
}

char DefaultFMTempGrade(const char* product, int32_t family, int32_t speed_grade) {
    switch (family) {
        case 1:
        case 2:
        case 4:
            return 'C';
        case 2048:
        case 4096:
            return 'E';
        case 8:
        case 16:
        case 256: {
            // For example, FM-E3 at grade 2 gives E and FM-E1C at grade 1 gives C. FM-E10-ES at
            // grade 2 gives I, as does any product at grade 0.
            bool es = product && std::strcmp(product, kEngineeringSample) == 0;
            if (speed_grade > 1 && !es) return 'E';
            if (speed_grade == 1 && is_commercial_line(product)) return 'C';
            return 'I';
        }
        default:
            break;
    }
    if (const char* name = family_without_default(family)) {
        VEXTREL_CRITICAL("no default temperature grade for %s FPGA modules\n", name);
    } else {
        VEXTREL_CRITICAL("unsupported FM Type???\n");
    }
    // A return of 0 marks a family that has no default grade.
    return 0;
}

const char* vextrel_site_name_for_rev(uint32_t hw_rev, int32_t con) {
    static const char* const kNames[2][4] = {{"TA1", "TC1", "TA3", "TC3"},
                                             {"FA1", "FB1", "FA2", "FB2"}};
    // Only the four site offsets have names; con >> 2 turns 0, 4, 8 and 12 into indices 0 to 3.
    if (con != 0 && con != 4 && con != 8 && con != 12) return nullptr;
    // These three revision values select the F-names. Revision 0x8001 with con 8 gives FA2, while
    // any other revision with con 8 gives TA3.
    bool r3 = hw_rev == 0x8000 || hw_rev == 0x800F || hw_rev == 0x8001;
    return kNames[r3 ? 1 : 0][con >> 2];
}

}  // extern "C"
