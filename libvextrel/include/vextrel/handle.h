/* The system handle and the motherboard records, and how motherboard modules are addressed. */
#ifndef VEXTREL_HANDLE_H
#define VEXTREL_HANDLE_H

#include <stdint.h>

#include "quelt/domain.h"
#include "quelt/identify.h"
#include "vextrel/constants.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

#define VEXTREL_MAX_MOTHERBOARDS 8

/* Motherboard variants (VEXTREL_MB_*) are one bit each; see constants.h. */
enum { VEXTREL_MB_SECOND_GENERATION = VEXTREL_MB_R3_MASK };

/* Module ports on a motherboard (the last byte of a motherboard module's address). */
enum {
    VEXTREL_PORT_SMAP_TA1 = 5,
    VEXTREL_PORT_SMAP_TA3 = 6,
    VEXTREL_PORT_SMAP_TC1 = 7,
    VEXTREL_PORT_SMAP_TC3 = 8,
    VEXTREL_PORT_CTRL = 9,
    VEXTREL_PORT_CLK01 = 10,
    VEXTREL_PORT_CLK23 = 11,
    VEXTREL_PORT_CLK45 = 12, /* SLT4-R3: housekeeping upstream interface */
    VEXTREL_PORT_CLK67 = 13, /* SLT4-R3: AXI master */
    VEXTREL_PORT_MBOX = 14   /* SLT4-R3: JTAG module */
};

/* Controller FPGA registers read while walking the chain (16-bit registers). */
enum {
    VEXTREL_REG_CTRL_CPLD_REV = 2,
    VEXTREL_REG_CTRL_CHAIN_R3 = 3,
    VEXTREL_REG_CTRL_REV_LOW = 11,
    VEXTREL_REG_CTRL_REV_HIGH = 12,
    VEXTREL_REG_CTRL_HW_REV = 14,
    VEXTREL_REG_CTRLFPGA_DMBI_DEBUG = 22
};

struct quelt_axim;
struct vextrel_hk;
struct vextrel_callback;

/* One motherboard, zero-filled at open (then clock_state bytes 4 and revisions of absent clock
 * FPGAs all ones). Module handles belong to the domain's identification; the record owns
 * `arm_fw_rev`, `hk` and `axi`. */
typedef struct vextrel_motherboard {
    int32_t type;
    quelt_module* ctrl;
    quelt_module* clk01;
    quelt_module* clk23;
    quelt_module* clk45;
    quelt_module* clk67;
    quelt_module* smap_ta1;
    quelt_module* smap_tc1;
    quelt_module* smap_ta3;
    quelt_module* smap_tc3;
    quelt_module* mbox;
    uint32_t hw_rev;
    uint32_t ctrl_rev;
    uint32_t clk01_rev;
    uint32_t clk23_rev;
    uint32_t clk45_rev;
    uint32_t clk67_rev;
    char* arm_fw_rev;
    quelt_module* hk_upstream;
    struct vextrel_hk* hk;
    struct quelt_axim* axi;
    quelt_module* jtag;
    uint8_t clock_state[8];
    uint16_t cpld_rev;
    uint16_t power_mask;
    uint8_t extclk_of_clock[8];
    /* Back-reference to the handle the record belongs to (not owned). */
    struct vextrel_handle* system;
    /* 0-based position in the chain. */
    int32_t index;
} vextrel_motherboard;

/* One position of a board in the stacks: motherboard, 32-bit connector code, stacking level. */
typedef struct vextrel_prompath {
    int32_t mb;
    uint32_t con;
    int32_t level;
} vextrel_prompath;

/* The open system. Allocated by the open and freed by the close; the caller only holds the
 * pointer. One thread at a time per handle, except where an operation says otherwise. */
typedef struct vextrel_handle {
    quelt_domain* domain;
    int32_t mb_count;
    vextrel_motherboard mb[VEXTREL_MAX_MOTHERBOARDS];
    int32_t board_count;
    vextrel_prompath* boards;
    char** board_idprom;
    char* scratch;
    int32_t simulation;
    void** plugins;
    int32_t plugin_count;
    struct vextrel_callback* callbacks;
    int32_t callback_count;
    void* callback_args;
    quelt_module* lock_module;
    int32_t lock_depth;
} vextrel_handle;

/* Fills `addr` (QUELT_ADDR_SIZE bytes) with the address of the module at `port` of motherboard
 * `mb` (0-based): mb routing levels of port 0, then the port. */
void vextrel_mb_module_addr(int mb, uint8_t port, quelt_addr_t* addr);

/* Motherboard variant suggested by a hardware revision: SLT1 for 13..15, SLT4-R3 for 0x8000,
 * 0x8001 and 0x800F, the general variant (SLT4) otherwise. */
int32_t vextrel_mb_type_from_hw_rev(uint32_t hw_rev);

/* Hardware revision from controller register 14, stored inverted in its low 4 bits. */
uint32_t vextrel_hw_rev_from_register(uint16_t value);

/* Resets a motherboard record to its state right after the open allocated it. */
void vextrel_mb_record_init(vextrel_motherboard* mb, vextrel_handle* system, int32_t index);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
