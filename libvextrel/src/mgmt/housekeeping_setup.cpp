// Setting up and tearing down the SLT4-R3 housekeeping channel, and the settings report of its
// upstream interface.
#include <cstdlib>
#include <new>

#include "core/log_macros.h"
#include "quelt/regif.h"
#include "quelt/status.h"
#include "quelt/upstreamif.h"
#include "vextrel/errors.h"
#include "vextrel/housekeeping.h"

namespace {

// The reset bit is written before the empty bit. A failed reset write stops at once, while a
// failed empty-bit write is logged and its status returned.
int32_t reset_controller(quelt_module* ctrl) {
    uint16_t v = VEXTREL_HK_RESET_BIT;
    quelt_status s = quelt_regif_write_16(ctrl, VEXTREL_REG_HK_CTLR, 1, &v);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Could not write HK_RESET_BIT to register REGID_HK_CTLR!\n");
        return s;
    }
    v = VEXTREL_HK_EMPTY_BIT;
    if ((s = quelt_regif_write_16(ctrl, VEXTREL_REG_HK_CTLR, 1, &v)) != E_QUELT_OK)
        VEXTREL_ERROR("Could not write HK_EMPTY_BIT to REGID_HK_CTLR!\n");
    return s;
}

// Undoes what a partly done hk_init set up: the upstream interface stays registered with the
// domain until it is destroyed.
void release(vextrel_hk* hk) {
    // Destroys the interface only when `initialised` is set. The buffer may be null here, since hk
    // comes from calloc and open_upstream can fail before its malloc, and std::free of null does
    // nothing.
    if (hk->initialised) quelt_upstreamif_destroy(&hk->upstream);
    std::free(hk->buffer);
    std::free(hk);
}

// `initialised` is set as soon as the interface exists, and `started` only once it is running, so
// release and hk_deinit undo exactly the steps that succeeded.
int32_t open_upstream(vextrel_hk* hk) {
    quelt_status s =
        quelt_upstreamif_init(hk->upstream_module, VEXTREL_HK_MAX_MESSAGE, VEXTREL_HK_MIN_MESSAGE,
                              VEXTREL_HK_FIFO_EXP, &hk->upstream);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("quelt_upstreamif_blocking_init() failed with %s\n", quelt_status_name(s));
        return s;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "Upstream initialization done.\n");
    hk->initialised = 1;
    hk->buffer = static_cast<uint64_t*>(std::malloc(VEXTREL_HK_BUFFER_BYTES));
    if (!hk->buffer) {
        VEXTREL_ERROR(
            "Not enough memory available to create read thread buffer of housekeeping upstream "
            "interface!");
        return E_QUELT_OUT_OF_MEM;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING,
                  "Starting data transfer on housekeeping upstream interface.\n");
    if ((s = quelt_upstreamif_start(hk->upstream)) != E_QUELT_OK) {
        VEXTREL_ERROR("quelt_upstreamif_start() failed with %s\n", quelt_status_name(s));
        return s;
    }
    hk->started = 1;
    return E_QUELT_OK;
}

}  // namespace

extern "C" {

// Does nothing when the motherboard already has a channel. The controller is reset before anything
// is allocated, and mb->hk is set only after every step succeeded, so a failed init leaves mb->hk
// null.
int32_t hk_init(vextrel_motherboard* mb) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    if (mb->hk) return E_VEXTREL_OK;
    int32_t s = reset_controller(mb->ctrl);
    if (s != E_QUELT_OK) return s;
    // calloc zeroes the flags and the buffer pointer, so release is valid at every failure point
    // of open_upstream.
    auto* hk = static_cast<vextrel_hk*>(std::calloc(1, sizeof(vextrel_hk)));
    if (!hk) {
        VEXTREL_ERROR("Out of memory: %d\n", static_cast<int>(sizeof(vextrel_hk)));
        return E_QUELT_OUT_OF_MEM;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "Allocate memory thread data structure finished.\n");
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "Starting upstream interface\n");
    hk->upstream_module = mb->hk_upstream;
    if ((s = open_upstream(hk)) != E_QUELT_OK) {
        release(hk);
        return s;
    }
    mb->hk = hk;
    return E_QUELT_OK;
}

// The interface is stopped before it is destroyed. A failure returns early and keeps mb->hk with
// its flags showing what is already undone, so a later call resumes from there without stopping or
// destroying twice.
int32_t hk_deinit(vextrel_motherboard* mb) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    vextrel_hk* hk = mb->hk;
    if (!hk) return E_VEXTREL_OK;
    quelt_status s;
    if (hk->started) {
        if ((s = quelt_upstreamif_stop(hk->upstream)) != E_QUELT_OK) {
            VEXTREL_ERROR("Failed to stop housekeeping upstream interface: %s\n",
                          quelt_status_name(s));
            return s;
        }
        hk->started = 0;
    }
    if (hk->initialised) {
        if ((s = quelt_upstreamif_destroy(&hk->upstream)) != E_QUELT_OK) {
            VEXTREL_ERROR("Failed to de-initialize the housekeeping upstream interface: %s\n",
                          quelt_status_name(s));
            return s;
        }
        hk->initialised = 0;
    }
    // `initialised` is 0 by now, so release only frees the buffer and the channel.
    release(hk);
    mb->hk = nullptr;
    return E_VEXTREL_OK;
}

// Reads the settings of any upstream module it is given; `number` only labels the debug lines, and
// nothing is logged unless housekeeping debugging is on.
int32_t hk_report_current_module_settings(int32_t number, quelt_module* module) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "Report upstream settings.\n");
    uint8_t version = 0, enabled = 0;
    uint16_t max_size = 0, min_size = 0;
    uint32_t fifo_exp = 0;
    const quelt_status s =
        quelt_upstreamif_get_settings(module, &version, &max_size, &min_size, &fifo_exp, &enabled);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("quelt_upstreamif_get_settings() failed with %s\n", quelt_status_name(s));
        return s;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "Upstream module #%d is %s:\n", number,
                  enabled ? "enabled" : "disabled");
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "   module version           : %d\n", version);
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "   max. quelt message size  : %d\n", max_size);
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "   min. quelt message size  : %d\n", min_size);
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "   size of the hardware FIFO: 2^%d words\n",
                  static_cast<int>(fifo_exp));
    return E_QUELT_OK;
}
}
