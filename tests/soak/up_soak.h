// The up/down soak (quelt_soak --up): --systems threads, each building emulated systems of
// random layouts one after another and running up/down cycles with injected faults on each, for
// --seconds or --ops cycles. Ends with "soak: N cycles, F faults injected, S faults survived,
// W wrong answers, H hangs" and memory at start and end; exit status 0 only when every fault was
// survived and no answer was wrong. A hang aborts the process (the watchdog).
#pragma once

#include "options.h"

namespace soak {

int run_up_soak(const Options& options);

}  // namespace soak
