/* Constant tables of the board management: motherboard variants, FPGA-module families, voltage
 * names, extension-board sizes, speed and temperature grades. All constant; any thread. */
#ifndef VEXTREL_CONSTANTS_H
#define VEXTREL_CONSTANTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Motherboard variants (the `type` of a motherboard record); one bit each. */
enum {
    VEXTREL_MB_SLT2 = 1,
    VEXTREL_MB_SLT4 = 2,
    VEXTREL_MB_SLT1 = 4,
    VEXTREL_MB_SLT4_R3 = 8,
    VEXTREL_MB_SLT2_R3 = 16,
    VEXTREL_MB_SLT1_R3 = 32,
    VEXTREL_MB_R3_MASK = 0x38
};

/* "SLT2-R1", "SLT4-R1/R2", ... for a variant value, or null. */
const char* mb_variant_name(int32_t variant);

/* Variant from a motherboard model name: the three R3 names exactly, a name beginning with
 * "SLT1", exactly "SLT2-R1", else the general variant 2. */
int32_t mb_variant_from_name(const char* name);

/* FPGA-module family table: product name and family bit. */
typedef struct vextrel_fm_family {
    const char* product;
    int32_t family;
} vextrel_fm_family;

/* Families whose modules carry INTEL devices; the others carry XILINX devices. */
#define VEXTREL_FM_INTEL_FAMILIES (32 | 128 | 512 | 1024)

const vextrel_fm_family* vextrel_fm_family_rows(void); /* fm_family_count() rows */
int32_t fm_family_from_name(const char* product);      /* family bit, or -1 */
int32_t fm_family_count(void);

/* Voltage names ("AUTO", "P1V0", ...) and their millivolts. */
typedef struct vextrel_voltage_name {
    const char* name;
    int32_t millivolt;
} vextrel_voltage_name;

const vextrel_voltage_name* vextrel_voltage_name_rows(void); /* voltage_name_count() rows */
int32_t voltage_name_count(void);

/* Sizes of extension boards and cables: name, connector count and the lower-case names of the
 * bottom connectors in order. */
typedef struct vextrel_board_size {
    const char* name;
    int32_t count;
    const char* connectors[7];
} vextrel_board_size;

/* Walk row by row up to the end row, whose name is null and count -1. */
extern const vextrel_board_size board_size_table[];

/* Internal speed-grade number: INTEL families reverse grades 1..3 (1 gives 3), other families
 * give grade * 256. -1 for an INTEL grade outside 1..3. */
int32_t speed_grade_number(int32_t family, int32_t grade);

/* Default temperature-grade character of a module product; 0 after a CRITICAL ERROR message
 * for families that have no default or are unknown. */
char DefaultFMTempGrade(const char* product, int32_t family, int32_t speed_grade);

/* FPGA site name ("FA1" or "TA1" style by the motherboard's hardware revision) for the site
 * base codes 0, 4, 8, 12; null for other codes. */
const char* vextrel_site_name_for_rev(uint32_t hw_rev, int32_t con);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
