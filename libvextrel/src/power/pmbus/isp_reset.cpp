// The end of in-system programming: every device restarts from its new NVM contents.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "power/pmbus/isp_player.h"
#include "vextrel/errors.h"
#include "vextrel/pmbus.h"

namespace isp {

namespace {

// With a 500 ms pause before each of at most 100 reads, a device gets about 50 seconds to report
// ready.
constexpr int kReadyPolls = 100;
constexpr auto kReadyPause = std::chrono::milliseconds(500);

// A device that has just been reset may not answer at once: each read follows a pause.
int32_t wait_ready(const pmbus::Target& t) {
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        // The pause comes before the read, so even the first read happens 500 ms after the reset.
        std::this_thread::sleep_for(kReadyPause);
        uint8_t common = 0;
        int32_t rc = pmbus_read_mfr_common_bridge(t.mb, t.partial, t.bridge, t.use_bridge, t.dev,
                                                  &common, 1);
        // A failed read ends the wait at once; it is not retried on the next poll.
        if (rc != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to access PMBUS Device: %s\n", vextrel_error_name(rc));
            return rc;
        }
        // Either bit being set counts as ready, and the function returns the read's E_VEXTREL_OK.
        if (common & (PMBUS_MFR_COMMON_NOT_BUSY | PMBUS_MFR_COMMON_NOT_PENDING)) return rc;
    }
    VEXTREL_ERROR("TIMEOUT during module status readout (0x%.2X)\n", t.dev);
    return E_VEXTREL_TIMEOUT;
}

}  // namespace

int32_t reset_devices(const Player& p) {
    const int total = static_cast<int>(p.all.size());
    // Devices are reset in the order of p.all, and each one is waited for before the next. The
    // first failure returns immediately and leaves the remaining devices unreset.
    for (int i = 0; i < total; ++i) {
        const pmbus::Target t = p.target(p.all[static_cast<size_t>(i)]);
        VEXTREL_INFO(" LT PMBUS Module INSYSTEM Update : Reset Module %i of %i\n", i + 1, total);
        // Sent with the packet error check enabled.
        int32_t rc = pmbus_mfr_reset_bridge(t.mb, t.partial, t.bridge, t.use_bridge, t.dev, 1);
        if (rc != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to reset PMBUS Device (0x%.2X): %s\n", t.dev,
                          vextrel_error_name(rc));
            return rc;
        }
        rc = wait_ready(t);
        if (rc != E_VEXTREL_OK) return rc;
    }
    return E_VEXTREL_OK;
}

}  // namespace isp
