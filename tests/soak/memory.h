// Memory figures of the soak's own process, for its progress lines and its closing report.
#pragma once

#include <cstddef>

namespace soak {

// Resident set size in KiB (-1 when /proc does not tell).
long rss_kib();
// Heap in use in KiB: growth of this beside RSS is held memory, of RSS alone the allocator's.
size_t heap_kib();

}  // namespace soak
