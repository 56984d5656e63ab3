// The handle's callback records, shared by the loader (which drops what a failed plugin
// registered) and the registration and dispatch units.
#ifndef VEXTREL_SRC_PLUGIN_REGISTRY_H
#define VEXTREL_SRC_PLUGIN_REGISTRY_H

#include <stdint.h>

#include "vextrel/handle.h"

namespace vextrel_plugin {

// Frees the records from index `first` on, last first, and shortens the array to `first`.
void drop_callbacks_from(vextrel_handle* system, int32_t first);

}  // namespace vextrel_plugin

#endif
