// The board services' request/response exchange with a management controller.
#include "mgmt/mgmt_exchange.h"

#include "core/log_macros.h"
#include "vextrel/errors.h"
#include "vextrel/mgmt.h"

namespace mgmt {

// A failed send skips the expect step. Each call starts with the full part budget, and a null
// `size` is replaced by a local so the expect step always has somewhere to store the length. With
// quiet_no_device set, E_VEXTREL_I2C_NO_DEVICE is still returned but not logged.
int32_t exchange(vextrel_motherboard* mb, uint16_t type, const void* payload, uint16_t length,
                 void* buffer, uint32_t* size, const ExchangeLog& log) {
    int32_t status = mbox_send(mb, type, payload, length);
    if (status != E_VEXTREL_OK) {
        VEXTREL_ERROR(log.send_failed, log.subject, vextrel_error_name(status));
        return status;
    }
    int32_t parts = kPartBudget;
    uint32_t unused = 0;
    status = mbox_expect_response(mb, type, buffer, &parts, size ? size : &unused);
    if (status != E_VEXTREL_OK && !(log.quiet_no_device && status == E_VEXTREL_I2C_NO_DEVICE))
        VEXTREL_ERROR(log.expect_failed, log.subject, vextrel_error_name(status));
    return status;
}

}  // namespace mgmt
