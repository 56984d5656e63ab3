/* Connector names and codes. A connector code (32 bits) names a position where a board can
 * sit: bits 0-7 the position on the motherboard (0-31 site connectors, 32-34 the motherboard's
 * own PROMs, 35-42 the V1 connectors), bits 8-15 an X mark, bits 16-31 the kind of connector on
 * a stacked board. All tables here are constant, built once on first use, and safe to read
 * from any thread. */
#ifndef VEXTREL_CONNECTORS_H
#define VEXTREL_CONNECTORS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Usage flags of a connector name row. */
enum {
    VEXTREL_CON_FLAG_MB_PROM = 1,  /* a PROM on the motherboard itself */
    VEXTREL_CON_FLAG_SITE = 2,     /* an FPGA site as a whole */
    VEXTREL_CON_FLAG_CONNECTOR = 4 /* a connector through which boards are reached */
};

/* One row of a connector name list; a list ends with a row whose name is null. */
typedef struct vextrel_con_name {
    int32_t code;
    const char* name;
    uint32_t flags;
} vextrel_con_name;

typedef enum vextrel_con_list {
    VEXTREL_CON_LIST_R1 = 0,      /* R1/R2 motherboards (ConNameList) */
    VEXTREL_CON_LIST_R3 = 1,      /* R3 motherboards, positions above the module */
    VEXTREL_CON_LIST_R3_FPGA = 2, /* R3 motherboards, the module level */
    VEXTREL_CON_LIST_MODULE = 3   /* connectors of a module relative to its own site */
} vextrel_con_list;

/* The rows of a list, ending with the null-name row; null for an unknown list. */
const vextrel_con_name* vextrel_con_name_rows(vextrel_con_list list);

/* Code to name in the R1/R2, R3 and R3 module-level lists; the first matching row wins. A code
 * without a name gives null and an ERROR message naming the list. */
const char* ConNameList(int32_t code);
const char* ConNameListR3(int32_t code);
const char* ConNameListR3FPGA(int32_t code);

/* R1/R2 list look-ups restricted to rows having a flag in `mask` (no message on a miss). */
const char* con_name_masked(int32_t code, uint32_t mask);
int32_t con_code_masked(const char* name, uint32_t mask); /* -1 when absent */

/* Name to code: an undotted name by exact look-up in the R1/R2 list; a dotted name ("FA1.TB0",
 * "TC1.TD1V2") from its site part and its kind letters and digit. X suffixes are not parsed in
 * dotted names. -1 when the name cannot be read. */
int32_t con_code_from_name(const char* name);

int con_is_top(int32_t code);       /* 1 name begins with 'T', 0 not, -1 code has no name */
int con_is_connector(int32_t code); /* 1 connector flag set, 0 not, -1 code not listed */

/* The same position on site 0, or -1 for a code that has none (X marks, PROMs, ...). */
int32_t con_site_relative(int32_t code);

/* Module connector list: lower-case name to code (-1) and code to name (null). */
int32_t module_con_code(const char* name);
const char* module_con_name(int32_t code);

/* One row of the connector kind table: the path byte in hierarchical I2C addresses, the kind's
 * short name, its code (bits 16-31 of a connector code) and its V generation. */
typedef struct vextrel_con_kind {
    uint8_t path_byte;
    const char* name;
    uint16_t code;
    uint8_t generation;
} vextrel_con_kind;

/* The kind table and its row count. */
const vextrel_con_kind* vextrel_con_kind_rows(int32_t* count);

int32_t kind_byte_from_name(const char* name);      /* -1 when absent */
const char* kind_name_from_byte(int32_t path_byte); /* null when absent */
int32_t kind_code_from_byte(int32_t path_byte);     /* -1 when absent */
int32_t kind_byte_from_code(int32_t code);          /* 255 when absent */
/* (row index / 16) * 256 + generation; when absent (row count / 16) * 256 + 255. */
int32_t kind_generation(int32_t path_byte);
/* "x2" for path byte 0x20, "x3" for 0x21, else null. */
const char* x_mark_name(int32_t path_byte);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
