/* Status reports of a motherboard: whether its I2C power is on, and the motherboard status
 * record (status bits of the controller and clock FPGAs, temperatures and, on SLT4-R3 boards,
 * eight analog measurements). The system power-down reads the record to decide whether FPGA
 * modules must be powered down.
 *
 * The double-underscore forms expect the system resource lock held by the caller (the open, the
 * bring-up and the power-down hold it); the others take it around the query. All run on the
 * thread that owns the handle. */
#ifndef VEXTREL_STATUS_H
#define VEXTREL_STATUS_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* I2C devices of the status report, below the motherboard's own bus (partial address {1, 4}). */
enum {
    VEXTREL_STATUS_DEV_FPGA_TEMP = 0x18,
    VEXTREL_STATUS_DEV_CLOCK_TEMP = 0x19,
    VEXTREL_STATUS_DEV_SITES = 0x20, /* SLT4-R3: site bits */
    VEXTREL_STATUS_DEV_ADC_A = 0x21, /* SLT4-R3: converters, also the voltage monitors */
    VEXTREL_STATUS_DEV_ADC_B = 0x22,
    VEXTREL_STATUS_DEV_FLAGS_A = 0x23, /* SLT4-R3: status flag expanders */
    VEXTREL_STATUS_DEV_FLAGS_B = 0x24
};

/* Identity the clock network temperature sensor must report (registers 6 and 7). */
#define VEXTREL_CLOCK_TEMP_VENDOR 0x54
#define VEXTREL_CLOCK_TEMP_DEVICE 4

/* The motherboard status record, zeroed by the query before it is filled. Flags and bits are 0
 * or 1; callers read them by position. */
typedef struct vextrel_mb_status {
    uint8_t reserved[8];
    uint8_t i2c_power; /* controller register 8, bit 1 */
    uint8_t ctrl_bit2; /* controller register 8, bit 2 */
    uint8_t ctrl_bit0; /* controller register 8, bit 0; 0 on an SLT1 */
    uint8_t site_bits[4];
    uint8_t site_bit4;
    uint8_t flags_a[16];
    uint8_t flags_b[16];
    uint32_t fpga_temperature;  /* degrees Celsius (a negative value as its two's complement) */
    uint32_t clock_temperature; /* degrees Celsius */
    uint32_t is_general;        /* 1 when the motherboard type is 2 */
    uint32_t mb_type;
    double measurement[8]; /* SLT4-R3 only */
} vextrel_mb_status;

/* The measurement of a raw converter value: ((raw & 0xFFF) * 3.3 / 4096 - 1.65) * 31 * 1.25 /
 * 1.65. */
double vextrel_mb_status_measurement(uint16_t raw);

/* *on = controller register 8, bit 1 of motherboard `mb` (0-based); 0 on any failure.
 * E_VEXTREL_MISSING_HANDLE for a null handle or output, E_VEXTREL_WRONG_PARAMETER for a
 * motherboard that does not exist. */
int32_t __vextrel_get_i2c_power_status(vextrel_handle* system, int32_t mb, int32_t* on);
int32_t vextrel_get_i2c_power_status(vextrel_handle* system, int32_t mb, int32_t* on);

/* Fills *status for motherboard `mb` (0-based). A failing read returns its status at once and
 * leaves the fields read so far filled. A motherboard whose board-level modules are not looked
 * up yet (a clock FPGA or the management channel missing where the variant needs it) is refused
 * with E_VEXTREL_MISSING_HANDLE before anything is read. */
int32_t __vextrel_get_mb_status(vextrel_handle* system, int32_t mb, vextrel_mb_status* status);
int32_t vextrel_get_mb_status(vextrel_handle* system, int32_t mb, vextrel_mb_status* status);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
