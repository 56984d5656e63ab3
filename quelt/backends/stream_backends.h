// Operations of the two stream links, the TCP client and the serial line; the registry reaches
// them through their register functions, tests of the links' framing call them directly.
#ifndef QUELT_BACKENDS_STREAM_BACKENDS_H
#define QUELT_BACKENDS_STREAM_BACKENDS_H

#include "quelt/types.h"

extern "C" {
quelt_status quelt_backend_tcp_open(quelt_domain* d);
quelt_status quelt_backend_tcp_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count);
quelt_status quelt_backend_tcp_write(quelt_domain* d, const quelt_msg* words, uint32_t count);
quelt_status quelt_backend_tcp_close(quelt_domain* d);

quelt_status quelt_backend_serial_open(quelt_domain* d);
quelt_status quelt_backend_serial_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count);
quelt_status quelt_backend_serial_write(quelt_domain* d, const quelt_msg* words, uint32_t count);
quelt_status quelt_backend_serial_close(quelt_domain* d);
}

#endif
