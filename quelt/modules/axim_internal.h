// Checks shared by the units of the AXI master client.
#ifndef QUELT_MODULES_AXIM_INTERNAL_H
#define QUELT_MODULES_AXIM_INTERNAL_H

#include "quelt/axim.h"

namespace quelt::axim {
// Revision 0 modules have no clock and reset flags; the others need the clock running and the
// reset released. The identify information must have been checked to hold one word.
bool clock_usable(const quelt_module* m);
// Logs "AXI Clock not running or AXI Reset active" for `caller` when the module is not usable.
bool check_clock(const quelt_module* m, const char* caller);
// Byte lanes before the first byte of a request and after its last.
inline void lanes_of(const quelt_axi_request* r, uint32_t* prefix, uint32_t* suffix) {
    *prefix = static_cast<uint32_t>(r->byte_address % 8);
    *suffix = static_cast<uint32_t>((8 - (r->byte_address + r->size) % 8) % 8);
}
// The AXI rule checks of one request for `cmd`, with the prefix and suffix it gives.
quelt_status check_request(const quelt_axim* h, uint8_t cmd, const quelt_axi_request* r,
                           uint32_t* prefix, uint32_t* suffix, const char* caller);
// Enqueues the header and command word of a request that passed check_request.
quelt_status put_command(quelt_axim* h, uint8_t cmd, const quelt_axi_request* r, uint32_t prefix,
                         uint32_t suffix, const char* caller);
// Enqueues a read command of a request that passed check_request, without committing it.
quelt_status put_read(quelt_axim* h, const quelt_axi_request* r, uint32_t prefix,
                      const char* caller);
// Enqueues a whole write message (header, command word and data words) straight into the write
// buffer without committing it; the batch commits once at its end.
quelt_status put_write(quelt_axim* h, uint8_t cmd, const quelt_axi_request* r, uint32_t prefix,
                       const char* caller);
}  // namespace quelt::axim

#endif
