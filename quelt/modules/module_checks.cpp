// Handle and identify-information checks of every module type.
#include "modules/module_checks.h"

#include "modules/client_log.h"
#include "quelt/status.h"

namespace {
// Type and length part of a check, worded for the module kind.
quelt_status check_type_len(const quelt_module* m, uint32_t type, uint32_t info_len,
                            const char* caller, bool data_wording) {
    // The type is checked before the length, so a wrong type is reported as such even when the
    // length also differs.
    if (m->type != type) {
        // The data_wording flag only changes the log wording; the status is
        // E_QUELT_IDENTIFY_FAILED either way.
        if (data_wording)
            QLOG_ERROR_AS(caller, "module data type mismatch.\n");
        else
            QLOG_ERROR_AS(caller, "module info type mismatch.\n");
        return E_QUELT_IDENTIFY_FAILED;
    }
    if (m->info_len != info_len) {
        QLOG_ERROR_AS(caller, "module info incomplete.\n");
        return E_QUELT_IDENTIFY_FAILED;
    }
    return E_QUELT_OK;
}

// The router, mailbox and devzero checks look only for a missing handle, not at `valid`.
quelt_status check_present(const quelt_module* m, uint32_t type, uint32_t info_len,
                           const char* caller) {
    // Router checks use the "data" wording, every other kind the "info" wording.
    const bool router = type == QUELT_MODULE_ROUTER;
    if (m == nullptr) {
        if (router)
            QLOG_ERROR_AS(caller, "module data is not available.\n");
        else
            QLOG_ERROR_AS(caller, "module info is not available.\n");
        return E_QUELT_IDENTIFY_FAILED;
    }
    return check_type_len(m, type, info_len, caller, router);
}
}  // namespace

namespace quelt {
quelt_status check_handle(const quelt_module* module, const char* caller) {
    // Validity is decided by quelt_module_is_valid, so null and stale handles both give
    // E_QUELT_MODULE_INVALID.
    if (quelt_module_is_valid(module)) return E_QUELT_OK;
    QLOG_ERROR_AS(caller, "invalid module handle !\n");
    return E_QUELT_MODULE_INVALID;
}

quelt_status check_pointer(const void* pointer, const char* what, const char* caller) {
    if (pointer != nullptr) return E_QUELT_OK;
    QLOG_ERROR_AS(caller, "%s must not be a null pointer\n", what);
    return E_QUELT_WRONG_PARAMETER;
}

quelt_status check_info(const quelt_module* module, uint32_t type, uint32_t info_len,
                        const char* caller) {
    // The handle is checked first, so a stale handle is never read for its type or length.
    if (quelt_status s = check_handle(module, caller); s != E_QUELT_OK) return s;
    return check_type_len(module, type, info_len, caller, false);
}
}  // namespace quelt

extern "C" {
quelt_status quelt_router_info_check(const quelt_module* m) {
    // A router's info is five words: the port count and four 64-bit presence words.
    return check_present(m, QUELT_MODULE_ROUTER, 5, __func__);
}
quelt_status quelt_mbox_info_check(const quelt_module* m) {
    return check_present(m, QUELT_MODULE_MBOX, 1, __func__);
}
quelt_status quelt_devzero_info_check(const quelt_module* m) {
    // Devzero carries no info words, so only its type is compared beyond the null check.
    return check_present(m, QUELT_MODULE_DEVZERO, 0, __func__);
}
quelt_status quelt_regif_info_check(const quelt_module* m) {
    return quelt::check_info(m, QUELT_MODULE_REGIF, 1, __func__);
}
quelt_status quelt_jtag_info_check(const quelt_module* m) {
    return quelt::check_info(m, QUELT_MODULE_JTAG, 1, __func__);
}
quelt_status quelt_lock_info_check(const quelt_module* m) {
    return quelt::check_info(m, QUELT_MODULE_LOCK, 0, __func__);
}

quelt_status quelt_router_info_module_presence(const quelt_module* m, uint32_t port,
                                               bool* present) {
    if (quelt_status s = quelt_router_info_check(m); s != E_QUELT_OK) return s;
    // present is checked after the router check, so a bad module is reported first.
    if (present == nullptr) return quelt::check_pointer(present, "present", __func__);
    // Ports run from 0 to 255, the range the four presence words cover.
    if (port > 255) {
        QLOG_ERROR("requested port is out of range.\n");
        return E_QUELT_IDENTIFY_FAILED;
    }
    *present = (m->info[1 + port / 64] >> (port % 64)) & 1u;
    return E_QUELT_OK;
}
}
