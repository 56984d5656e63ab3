// Pieces of the SelectMAP client that its configure operation and the Intel client's dispatcher
// use beside the public operations.
#ifndef QUELT_MODULES_SELECTMAPIF_INTERNAL_H
#define QUELT_MODULES_SELECTMAPIF_INTERNAL_H

#include "modules/config_if/config_port.h"

namespace quelt {
// The SelectMAP client's control and status operations.
const cfgport::PortOps& selectmap_ops();
// The flush of quelt_selectmapif_flush_configuration; *status follows every status read, so a
// configure run knows the last status byte whatever step failed.
quelt_status selectmap_flush(quelt_module* m, uint8_t* status);
}  // namespace quelt

#endif
