// Steps of the configuration-driven clock set-up, one motherboard at a time.
#ifndef VEXTREL_SRC_CLOCK_CLOCK_SETUP_INTERNAL_H
#define VEXTREL_SRC_CLOCK_CLOCK_SETUP_INTERNAL_H

#include <stdint.h>

#include "vextrel/clock_setup.h"
#include "vextrel/handle.h"

namespace clockmgmt {

// How a step runs: `cac` only evaluates; `function` locates critical messages.
struct SetupRun {
    vextrel_handle* h;
    bool cac;
    const char* function;
};

// Clock multiplexers and generators (and the external outputs of second-generation boards) of
// board `index`, recording the source codes in `matrix`.
int32_t setup_board_clocks(const SetupRun& run, int32_t index, vextrel_clock_matrix* matrix);
// Sync multiplexers and sync generators of board `index`.
int32_t setup_board_syncs(const SetupRun& run, int32_t index);

void matrix_init(vextrel_clock_matrix* matrix);
// The source codes of one board's clocks from the configuration, without touching hardware.
int32_t read_board_clock_sources(const SetupRun& run, int32_t index, vextrel_clock_matrix* matrix);

}  // namespace clockmgmt

#endif
