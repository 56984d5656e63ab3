// The "serial" backend. This link is not available in this build yet: opening it fails clearly,
// so a configuration that names it is refused instead of silently using another link.
#include "core/log_internal.h"
#include "quelt/backend.h"
#include "quelt/status.h"

extern "C" {

quelt_status quelt_backend_serial_open(quelt_domain*) {
    QLOG_ERROR("the \"serial\" link is not supported by this build\n");
    return E_QUELT_BACKEND_OPEN_FAILED;
}

quelt_status quelt_backend_serial_register(quelt_domain* d) {
    quelt_backend backend{};
    backend.name = const_cast<char*>("serial");
    backend.open = quelt_backend_serial_open;
    backend.timestamp = quelt_backend_generic_timestamp;
    backend.usleep = quelt_backend_generic_usleep;
    return quelt_backend_register(d, &backend);
}
}
