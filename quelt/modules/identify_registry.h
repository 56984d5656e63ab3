// The process-wide registry of live module records. A handle is a pointer to its record, and an
// application may keep one past the close of its domain; the registry tells such a stale pointer
// apart without reading the memory behind it.
#ifndef QUELT_MODULES_IDENTIFY_REGISTRY_H
#define QUELT_MODULES_IDENTIFY_REGISTRY_H

#include <cstddef>

#include "quelt/identify.h"

namespace quelt::registry {

// A zeroed record, live until retired; null when memory runs out.
quelt_module* acquire();
// Ends the record's life (its owner frees address and info first). The memory stays with the
// registry: it is handed out again only after kQuarantine other records have been retired
// since, so a stale handle keeps being refused for at least that long.
void retire(quelt_module* module);
// Whether `module` is a record acquired and not yet retired.
bool is_live(const quelt_module* module);

inline constexpr size_t kQuarantine = 4096;

}  // namespace quelt::registry

#endif
