// The explanation of a PROM that could not be read, shared by every caller that reads PROMs of
// the board list.
#ifndef VEXTREL_SRC_BOARDIO_IDPROM_FAILURE_H
#define VEXTREL_SRC_BOARDIO_IDPROM_FAILURE_H

#include <stdint.h>

#include "vextrel/handle.h"

// "Failed to read IDPROM <position>:" and what status `s` suggests about the PROM.
void report_idprom_read_failure(vextrel_handle* system, const vextrel_prompath& path, int32_t s);

#endif
