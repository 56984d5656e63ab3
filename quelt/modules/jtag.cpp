// JTAG module client: routing of the JTAG chain.
#include "core/log_internal.h"
#include "modules/module_checks.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

extern "C" quelt_status quelt_jtag_configure_routing(quelt_module* module, uint8_t mode,
                                                     uint32_t routing, uint8_t flag) {
    if (quelt_status s = quelt::check_handle(module, __func__); s != E_QUELT_OK) return s;
    // The flag goes into bit 4 of the routing value and the result is cut to 24 bits, placed above
    // the 8-bit mode: mode 2, routing 0x3 and flag 1 give route bits 0x13 and the payload word
    // 0x1302.
    const uint64_t route_bits = (routing | (uint32_t{flag} << 4)) & 0xFFFFFFu;
    const quelt_msg msg[2] = {quelt_header_create(QUELT_CMD_JTAG_ROUTING, 0, 1, 0),
                              uint64_t{mode} | (route_bits << 8)};
    // Sent without announcing an answer, so nothing is read back.
    return quelt_write(module->domain, module->address, msg);
}
