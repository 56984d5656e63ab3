// Handle and identify-information checks shared by the module clients.
#ifndef QUELT_MODULES_MODULE_CHECKS_H
#define QUELT_MODULES_MODULE_CHECKS_H

#include "quelt/identify.h"

namespace quelt {
// E_QUELT_MODULE_INVALID with the error line naming `caller` when the handle is null or stale.
quelt_status check_handle(const quelt_module* module, const char* caller);
// E_QUELT_WRONG_PARAMETER with the error line naming `caller` when a caller's buffer or out
// parameter `what` that the operation needs is null.
quelt_status check_pointer(const void* pointer, const char* what, const char* caller);
// The common check: valid handle, then `type` and `info_len`.
quelt_status check_info(const quelt_module* module, uint32_t type, uint32_t info_len,
                        const char* caller);
}  // namespace quelt

#endif
