// The I/O-voltage decision over module connectors and the connectors of stacked boards.
#ifndef VEXTREL_SRC_SYSTEM_UP_XVIO_H
#define VEXTREL_SRC_SYSTEM_UP_XVIO_H

#include <stdint.h>

#include "system/up_internal.h"

namespace up {

struct Range {
    int32_t min, max, def;
};

// Millivolts of a voltage name of the configuration: 0 for "AUTO", -1 for an unknown name.
int32_t millivolt_of_name(const char* text);

// Range and default of a connector from the PROM of its board (E_VEXTREL_INTERNAL_ERROR after a
// critical message when the PROM has none for it).
int32_t connector_range(const Description& d, const Connector& c, Range& out);

// True when all connectors of the connector's board carry one voltage: cables, vertical boards
// and interconnection boards.
bool joins_its_connectors(const Description& d, const Connector& c);

// "MBn <connector>" of a connector, valid until the next text of the handle; `raise` adds one
// to the number as the module listing of R3 motherboards shows it.
const char* connector_text(vextrel_handle* system, const Connector& c, bool raise);

}  // namespace up

#endif
