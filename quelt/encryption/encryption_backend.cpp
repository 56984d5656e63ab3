// The "encryption" virtual backend slot. Link encryption is not part of this build yet: a
// configuration that asks for it (an "encrypt0" group) is refused, never run in clear.
#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "quelt/status.h"

extern "C" {

quelt_status quelt_backend_encryption_open(quelt_domain*) {
    QLOG_ERROR("link encryption is not supported by this build\n");
    return E_QUELT_BACKEND_OPEN_FAILED;
}

quelt_status quelt_backend_encryption_register(quelt_domain* d) {
    quelt_backend backend{};
    backend.name = const_cast<char*>("encryption");
    backend.open = quelt_backend_encryption_open;
    backend.timestamp = quelt_backend_generic_timestamp;
    backend.usleep = quelt_backend_generic_usleep;
    return quelt_backend_register(d, &backend);
}
}

quelt_status quelt_backend_activate_encryption(quelt_domain* d) {
    if (d->config == nullptr || config_lookup(d->config, "encrypt0") == nullptr) return E_QUELT_OK;
    QLOG_ERROR("link encryption is not supported by this build\n");
    return E_QUELT_ENCRYPTION_NOT_AVAILABLE;
}

quelt_status quelt_backend_open_encryption(quelt_domain*) {
    return E_QUELT_OK;
}

quelt_status quelt_identify_encryption_init(quelt_domain*) {
    return E_QUELT_OK;
}

quelt_status quelt_identify_encryption_destroy(quelt_domain*) {
    return E_QUELT_OK;
}
