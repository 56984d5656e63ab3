// The system resource lock on the hardware lock module.
#include "vextrel/lock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/log_macros.h"
#include "quelt/lock.h"
#include "quelt/status.h"
#include "vextrel/errors.h"

namespace {

// Takes the first lock module the domain reports. If none is found or the search fails,
// lock_module stays null and the handle runs unlocked. The found array is freed in every case.
void find_lock_module(vextrel_handle* h) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_LOCK, "Trying to detect a quelt_lock module...\n");
    quelt_module** found = nullptr;
    uint32_t count = 0;
    const quelt_status s = quelt_identify_by_type(h->domain, QUELT_MODULE_LOCK, &found, &count);
    if (s == E_QUELT_OK && count > 0) {
        if (count > 1)
            VEXTREL_WARNING("multiple quelt_lock modules detected. Taking the first on...\n");
        h->lock_module = found[0];
        VEXTREL_DEBUG(VEXTREL_DEBUG_LOCK, "  Taking quelt_lock module at address %s\n",
                      vextrel_addr_text(&h->scratch, h->lock_module->address));
    } else {
        VEXTREL_DEBUG(VEXTREL_DEBUG_LOCK,
                      "  No quelt_lock module found... continuing without locking\n");
    }
    std::free(found);
}

}  // namespace

extern "C" {

// A simulated handle never searches, so its lock and unlock calls return OK without touching
// hardware.
int32_t vextrel_lock_init(vextrel_handle* handle) {
    if (!handle) return E_VEXTREL_OK;
    handle->lock_module = nullptr;
    handle->lock_depth = 0;
    if (!handle->simulation) find_lock_module(handle);
    return E_VEXTREL_OK;
}

// Re-entrant: a nested call only raises lock_depth, and each call must be matched by a
// vextrel_unlock.
int32_t vextrel_lock(vextrel_handle* handle) {
    if (!handle) return E_VEXTREL_MISSING_HANDLE;
    if (!handle->lock_module) return E_VEXTREL_OK;
    if (handle->lock_depth > 0) {
        ++handle->lock_depth;
        return E_VEXTREL_OK;
    }
    // The request takes the timeout as two 32-bit halves.
    const uint32_t low = static_cast<uint32_t>(VEXTREL_LOCK_TIMEOUT_MS);
    const uint32_t high = static_cast<uint32_t>(VEXTREL_LOCK_TIMEOUT_MS >> 32);
    quelt_status s;
    int tries = 0;
    do {
        s = quelt_lock_request(handle->lock_module, low, high);
        // Any status other than granted or denied ends the attempt and is returned as the
        // transport's own status, not a vextrel code.
        if (s != E_QUELT_OK && s != E_QUELT_LOCK_DENIED) {
            VEXTREL_ERROR("Lock request failed: %s\n", quelt_status_name(s));
            return s;
        }
        // Denials are retried without limit. A notice is printed when tries reaches
        // VEXTREL_LOCK_RETRY_REPORT, and the count then restarts.
        if (s == E_QUELT_LOCK_DENIED && tries == VEXTREL_LOCK_RETRY_REPORT) {
            VEXTREL_INFO("Re-trying to lock system access...\n");
            tries = 0;
        }
        // The pause follows a granted request too: the hardware settles before the first use.
        std::this_thread::sleep_for(std::chrono::milliseconds(VEXTREL_LOCK_PAUSE_MS));
        ++tries;
    } while (s == E_QUELT_LOCK_DENIED);
    VEXTREL_DEBUG(VEXTREL_DEBUG_LOCK,
                  "Access to Vextrel system resources locked with timeout of %llu ms\n",
                  static_cast<unsigned long long>(VEXTREL_LOCK_TIMEOUT_MS));
    // Depth 1 marks the hold that the matching outermost unlock releases.
    handle->lock_depth = 1;
    return E_VEXTREL_OK;
}

int32_t vextrel_unlock(vextrel_handle* handle) {
    if (!handle) return E_VEXTREL_MISSING_HANDLE;
    // Unlocking with no module or no hold returns OK and changes nothing.
    if (!handle->lock_module || handle->lock_depth == 0) return E_VEXTREL_OK;
    // Only the outermost unlock releases the hardware lock.
    if (handle->lock_depth >= 2) {
        --handle->lock_depth;
        return E_VEXTREL_OK;
    }
    const quelt_status s = quelt_lock_release(handle->lock_module);
    // On a failed release the depth stays 1, so the handle still counts as holding the lock.
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Lock release failed: %s\n", quelt_status_name(s));
        return s;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_LOCK, "Access to Vextrel system resources released\n");
    handle->lock_depth = 0;
    return E_VEXTREL_OK;
}
}
