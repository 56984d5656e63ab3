// Steps of the generator set-up shared between its files.
#ifndef VEXTREL_SRC_CLOCK_CLKGEN_INTERNAL_H
#define VEXTREL_SRC_CLOCK_CLKGEN_INTERNAL_H

#include <stdint.h>

#include "vextrel/handle.h"

namespace clockmgmt {

// Second generation: routes crossbar input `input` to generator `clock`, programs and resets it
// and confirms the measured input (`ref_hz`) and output frequencies.
int32_t program_generator_second_generation(vextrel_handle* h, int32_t mb, int32_t clock,
                                            uint8_t input, uint32_t ref_hz, int32_t multiply,
                                            int32_t divide);

// The generators' divider range 1..128: E_VEXTREL_WRONG_PARAMETER with its message otherwise.
int32_t check_divider(int32_t clock, int32_t divide);

// Polls until generator `clock` reports its lock (second generation: the controller's lock
// flags; first generation: the clock runs); E_QUELT_TIMEOUT with its message when it never does.
// A first-generation generator whose lock cannot be read (an older controller, and a clock
// multiplexer that does not take the generator) is not waited for: E_VEXTREL_OK.
int32_t wait_for_lock(vextrel_handle* h, int32_t mb, int32_t clock);

// Controller registers of the generators (second generation unless named).
enum : uint16_t {
    kRegDrpAddress = 0,  // first generation: reconfiguration port, then mask and value
    kRegLockFlags = 40,
    kRegOutputFreq = 45,  // + clock, 16 kHz units
    kRegInputFreq = 53    // + clock, 16 kHz units
};

}  // namespace clockmgmt

#endif
