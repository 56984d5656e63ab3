/* Counter, phase, lock and filter values of the clock-management PLLs (motherboard clock
 * generators, alignment PLLs and the clock managers of user designs), and the reconfiguration
 * sequence of a first-generation generator. Pure functions: any thread, no handle. */
#ifndef VEXTREL_MMCM_H
#define VEXTREL_MMCM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* High and low time (6 bits each), edge and no-count bit of a counter. */
typedef struct vextrel_mmcm_count {
    uint8_t high;
    uint8_t low;
    uint8_t edge;
    uint8_t no_count;
} vextrel_mmcm_count;

/* Delay time (whole VCO periods, 6 bits) and phase mux (eighths of a VCO period, 3 bits). */
typedef struct vextrel_mmcm_phase {
    uint8_t delay_time;
    uint8_t phase_mux;
} vextrel_mmcm_phase;

/* Duty value the alignment PLLs and the lock and filter look-ups use (1/100,000). */
#define VEXTREL_MMCM_DUTY_ALIGN 51200

/* Sets the register pair of a counter for divider `divide` (1..128) in place: only the fields of
 * the divider change. E_QUELT_WRONG_PARAMETER (with its message) outside 1..128. */
int32_t vextrel_mmcm_divider_regs(int32_t divide, uint16_t* first, uint16_t* second);

/* Counter values for `divide` (1..128) at `duty` (1/100,000). */
void vextrel_mmcm_count_calc(int32_t divide, int32_t duty, vextrel_mmcm_count* out);

/* Delay time and phase mux for `divide` at `phase` (1/1,000 degree; negative values are taken
 * modulo 360,000). */
void vextrel_mmcm_phase_calc(int32_t divide, int32_t phase, vextrel_mmcm_phase* out);

/* 40-bit lock word for `multiply` (1..64): bits 39-35 reference delay, 34-30 feedback delay,
 * 29-20 lock count, 19-10 lock saturation high, 9-0 unlock count; -1 outside 1..64. */
int64_t vextrel_mmcm_lock_lookup(int32_t multiply);

/* 10-bit loop filter word for `multiply` (1..64); `bandwidth` "LOW" or "low" picks the low
 * bandwidth table, anything else (null included) the high one; -1 outside 1..64. */
int32_t vextrel_mmcm_filter_lookup(int32_t multiply, const char* bandwidth);

/* Merges the lock and filter values of `multiply` (2..64) into the five registers lock 1..3 and
 * filter 1..2 of a second-generation generator, keeping their reserved bits.
 * E_QUELT_WRONG_PARAMETER (with its message) outside 2..64. */
int32_t SetMMCMLockFilter(int32_t multiply, uint16_t regs[5]);

/* One step of a reconfiguration: `mask` bits set are written with `value` at `address`. */
typedef struct vextrel_drp_step {
    uint16_t address;
    uint16_t mask;
    uint16_t value;
} vextrel_drp_step;

/* A counter of the sequence: divider 0 leaves both registers 0. */
typedef struct vextrel_drp_counter {
    int32_t divide;
    int32_t duty;  /* 1/100,000 */
    int32_t phase; /* 1/1,000 degree */
} vextrel_drp_counter;

#define VEXTREL_DRP_STEPS 25
#define VEXTREL_DRP_OUTPUTS 7

/* Fills `steps` (VEXTREL_DRP_STEPS entries) with the reconfiguration of the generator whose
 * register addresses start at `base`: hold with reference select `ref_select`, power, output
 * counters 0..6, feedback counter for `multiply` (duty 50 %, phase 0), input divider bypassed,
 * lock and filter values of `multiply`, release. E_QUELT_WRONG_PARAMETER for a multiplier
 * outside 1..64. */
int32_t vextrel_drp_sequence_create(uint16_t base, uint16_t ref_select,
                                    const vextrel_drp_counter outputs[VEXTREL_DRP_OUTPUTS],
                                    int32_t multiply, vextrel_drp_step* steps);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
