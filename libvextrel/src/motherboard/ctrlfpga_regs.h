// Registers of the controller and clock FPGAs that the board services use, and one-register
// access to them (16-bit registers, writes acknowledged unless named otherwise).
#ifndef VEXTREL_SRC_CTRLFPGA_REGS_H
#define VEXTREL_SRC_CTRLFPGA_REGS_H

#include <stdint.h>

#include "quelt/regif.h"
#include "quelt/status.h"
#include "vextrel/errors.h"
#include "vextrel/handle.h"

namespace ctrlfpga {

// Controller FPGA.
enum : uint16_t {
    kRegClockState = 0,     // SLT4-R3: running clocks (read); others: clock select (write)
    kRegSelectedState = 2,  // others: bit 15 in reset, bit 14 running
    kRegSitePowerA1 = 4,    // SLT1
    kRegLinkEnable = 9,
    kRegExtConfig = 15,      // first generation
    kRegExtResult = 16,      // first generation, + input
    kRegSyncFirst = 24,      // + 2 * clock
    kRegGeneratorInput = 53  // second generation, + clock; 16 kHz units
};

// Clock FPGAs.
enum : uint16_t {
    kClkRegMuxFirst = 2,         // clock FPGA 01, + clock
    kClkRegSitePowerFirst = 10,  // clock FPGA 23: sites A1, C1, A3, C3
    kClkRegJtagSwitch = 11       // clock FPGA 01
};

inline int32_t read_reg(quelt_module* m, uint16_t reg, uint16_t* value) {
    return quelt_regif_read_16(m, reg, 1, value);
}

inline int32_t write_reg(quelt_module* m, uint16_t reg, uint16_t value) {
    return quelt_regif_write_16(m, reg, 1, &value);
}

inline int32_t write_reg_noack(quelt_module* m, uint16_t reg, uint16_t value) {
    return quelt_regif_write_16_noack(m, reg, 1, &value);
}

inline bool mb_in_range(const vextrel_handle* h, int32_t mb) {
    return h != nullptr && mb >= 0 && mb < h->mb_count;
}

inline bool second_generation(const vextrel_motherboard& mb) {
    return (mb.type & VEXTREL_MB_SECOND_GENERATION) != 0;
}

// First generation: whether the controller reports the state of a selected clock; without it
// the state is read from the clock multiplexer and a frequency measurement.
bool controller_reports_clock_state(const vextrel_handle* h, const vextrel_motherboard& mb);

// E_VEXTREL_OK when clock `clock` of board `mb` runs (or the board cannot tell, on SLT1
// controllers); E_VEXTREL_WRONG_CLOCKFREQUENCY with its message when it is off or in reset.
int32_t require_running_clock(vextrel_handle* h, int32_t mb, int32_t clock);

}  // namespace ctrlfpga

#endif
