// The domain's list of configured encryption modules.
#include <cstring>
#include <mutex>
#include <new>

#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "encryption/encryption_module.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Key material must not linger in freed memory.
void wipe(quelt_encryption_module* m) {
    // explicit_bzero is used because the compiler may not drop it as a dead store before the
    // memory is freed.
    explicit_bzero(static_cast<void*>(m), sizeof *m);
}
}  // namespace

// Null domain gives null, so callers such as destroy can test the result alone.
EncryptionData* quelt_encryption_data(quelt_domain* d) {
    return d ? static_cast<EncryptionData*>(d->encryption_data) : nullptr;
}

// The record is constructed empty: count 0, not hooked, tx tracker zeroed between messages.
quelt_status quelt_identify_encryption_init(quelt_domain* d) {
    auto* data = new (std::nothrow) EncryptionData();
    if (data == nullptr) {
        QLOG_ERROR("failed to allocate memory for quelt identify encryption data structure\n");
        return E_QUELT_OUT_OF_MEM;
    }
    d->encryption_data = data;
    return E_QUELT_OK;
}

quelt_status quelt_identify_encryption_destroy(quelt_domain* d) {
    EncryptionData* data = quelt_encryption_data(d);
    // Without a record there is nothing to free, so a second destroy returns OK.
    if (data == nullptr) return E_QUELT_OK;
    // Every slot is wiped, used or not, before the record is deleted.
    for (auto& m : data->module_list) wipe(&m);
    delete data;
    d->encryption_data = nullptr;
    return E_QUELT_OK;
}

int quelt_encryption_module_find(const EncryptionData* data, const quelt_addr_t* address) {
    // Every entry is scanned and the last match wins: the same address at slots 0 and 2 gives 2.
    // No match gives -1.
    int found = -1;
    for (uint32_t i = 0; i < data->count; ++i)
        if (quelt_addr_compare(data->module_list[i].address, address) == 0)
            found = static_cast<int>(i);
    return found;
}

quelt_status quelt_encryption_module_add(quelt_domain* d, const quelt_encryption_module* module) {
    EncryptionData* data = quelt_encryption_data(d);
    // A list already holding 10 entries fails with the same error as a missing record.
    if (data == nullptr || data->count >= QUELT_ENCRYPTION_MODULE_SLOTS) {
        QLOG_ERROR("Failed to add encryption module to module_list (bad module_list pointer)\n");
        return E_QUELT_ENCRYPTION_MODULE_ADD_FAILED;
    }
    if (module == nullptr) {
        QLOG_ERROR("Failed to add encryption module to module_list (bad tmp_module pointer)\n");
        return E_QUELT_ENCRYPTION_MODULE_ADD_FAILED;
    }
    // Exclusive side, so no write or read is using the list while a slot fills.
    std::unique_lock lock(data->lock);
    data->module_list[data->count++] = *module;
    return E_QUELT_OK;
}

quelt_status quelt_encryption_module_remove(quelt_domain* d, uint32_t index) {
    EncryptionData* data = quelt_encryption_data(d);
    if (data == nullptr) {
        QLOG_ERROR(
            "Failed to remove encryption module from module_list: bad module_list "
            "pointer\n");
        return E_QUELT_ENCRYPTION_MODULE_REM_FAILED;
    }
    std::unique_lock lock(data->lock);
    if (data->count == 0) {
        QLOG_ERROR(
            "Failed to remove encryption module from module_list: list of available "
            "encryption modules is empty.\n");
        return E_QUELT_ENCRYPTION_MODULE_REM_FAILED;
    }
    if (index >= data->count) {
        QLOG_ERROR(
            "Failed to remove encryption module from module_list: list index doesn't "
            "exist\n");
        return E_QUELT_ENCRYPTION_MODULE_REM_FAILED;
    }
    // Later entries shift down one slot. Count 3, remove 1: slot 2 moves to slot 1, the old slot 2
    // is wiped, and count becomes 2.
    for (uint32_t i = index; i + 1 < data->count; ++i)
        data->module_list[i] = data->module_list[i + 1];
    wipe(&data->module_list[--data->count]);
    // Both directions may be inside a message of the entry that went away.
    data->tx.forget_module(static_cast<int>(index));
    // The read state exists only when encryption was activated.
    if (auto* rx = static_cast<EncryptionReadState*>(quelt_backend_get_encryption_internals(d)))
        rx->rx.forget_module(static_cast<int>(index));
    return E_QUELT_OK;
}
