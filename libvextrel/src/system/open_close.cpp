// Opening a whole system from its configuration, and closing it again.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log_macros.h"
#include "quelt/axim.h"
#include "quelt/domain.h"
#include "quelt/status.h"
#include "system/open_steps.h"
#include "vextrel/config.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"
#include "vextrel/housekeeping.h"
#include "vextrel/lock.h"
#include "vextrel/plugin.h"
#include "vextrel/scan.h"
#include "vextrel/system.h"
#include "vextrel/up_down.h"

namespace vextrel {
namespace {

// Sets up the QUELT domain in h->domain from the configuration. It is the first step of
// xr_vextrel_open, and on any later failure the caller must close h->domain.
int32_t open_domain(vextrel_handle* h, config_t* config) {
    // The message routing is installed before the domain opens, so messages raised during the open
    // already go through it.
    int32_t s = vextrel_route_transport_messages();
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to set QUELT message handler: %s\n", vextrel_error_name(s));
        return s;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Opening QUELT\n");
    if ((s = quelt_open_by_config_handle(&h->domain, config)) != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to initialize QUELT - status: %s\n", vextrel_error_name(s));
        return s;
    }
    // A successful status that leaves no domain is treated as a configuration problem and returned
    // as E_VEXTREL_CONFIG_WRONG_ENTRY.
    if (h->domain == nullptr) {
        VEXTREL_ERROR(
            "Failed to initialize QUELT: Potentially the 'backend' entry within the "
            "configuration file is wrong.\n");
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    return E_VEXTREL_OK;
}

// Reads the backend and the debug mask into the handle. It runs after open_domain, whose open
// already used the same 'backend' entry, so a missing entry here is reported as an internal error.
int32_t read_settings(vextrel_handle* h, config_t* config) {
    const char* backend = nullptr;
    if (!vextrel_config_string(config, VEXTREL_KEY_BACKEND, &backend)) {
        VEXTREL_CRITICAL("no 'backend' entry in config file???\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    // Only an exact match with VEXTREL_BACKEND_SIMULATION turns simulation on. Later steps check
    // h->simulation to skip hardware-only work.
    h->simulation = std::strcmp(backend, VEXTREL_BACKEND_SIMULATION) == 0;
    if (h->simulation) VEXTREL_INFO("Running in RTL simulation mode\n");
    int32_t mask = 0;
    // Without a debug entry the current mask is left unchanged.
    if (vextrel_config_int(config, VEXTREL_KEY_VEXTREL_DEBUG, &mask))
        vextrel_set_debug_mask(static_cast<uint32_t>(mask));
    if (vextrel_get_debug_mask() != 0)
        VEXTREL_DEBUG(0xFFFFFFFFu, "Debugging level set to 0x%08x\n", vextrel_get_debug_mask());
    return E_VEXTREL_OK;
}

// Runs an identify scan over the whole domain. open_system calls it twice: before the motherboards
// are found, and again once their controller FPGAs are initialized.
int32_t scan_domain(vextrel_handle* h) {
    int32_t s = quelt_identify_scan(h->domain);
    if (s != E_QUELT_OK)
        VEXTREL_ERROR("Failed to scan quelt domain - status: %s\n", vextrel_error_name(s));
    return s;
}

// Initializes the controller FPGAs in board order 0 to mb_count-1 and stops at the first failure.
// Before returning that failure it takes the system down with vextrel_down.
int32_t init_controllers(vextrel_handle* h) {
    for (int32_t n = 0; n < h->mb_count; ++n) {
        int32_t s = ctrlfpga_init(h, n);
        if (s == E_VEXTREL_OK) continue;
        VEXTREL_ERROR("Could not initialize controller FPGA on motherboard # %i: %s\n", n + 1,
                      vextrel_error_name(s));
        vextrel_down(h);
        return s;
    }
    return E_VEXTREL_OK;
}

// In simulation this returns success without scanning anything.
int32_t scan_idproms(vextrel_handle* h, int32_t mode) {
    if (h->simulation) {
        VEXTREL_INFO("Skipping IDPROM scanning because we are running in simulation mode\n");
        return E_VEXTREL_OK;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Scanning all motherboards for IDPROMs\n");
    int32_t s = xr_vextrel_system_scan(h);
    if (s == E_VEXTREL_OK) return s;
    // Only a CRC failure under VEXTREL_OPEN_TOLERATE_MB_IDPROM_CRC is downgraded to a warning. Any
    // other failure, or the same failure in another mode, is returned.
    if (s == E_VEXTREL_IDPROM_CRC_INVALID && mode == VEXTREL_OPEN_TOLERATE_MB_IDPROM_CRC) {
        VEXTREL_WARNING("Scan of all IDPROMs failed: %s\n", vextrel_error_name(s));
        VEXTREL_WARNING(
            "Programming of the Motherboard IDPROM will be continued due to --force "
            "flag and --set-idprom of MB\n");
        return E_VEXTREL_OK;
    }
    VEXTREL_ERROR("Scan of all IDPROMs failed: %s\n", vextrel_error_name(s));
    return s;
}

// Steps from the first scan to the plugins; any failure is undone by the caller.
int32_t open_system(vextrel_handle* h, int32_t mode) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "scan quelt domain\n");
    int32_t s = scan_domain(h);
    // The lock is set up and taken only after the first scan succeeds. From here on, every early
    // return leaves the lock held, and fail_after_domain releases it.
    if (s == E_VEXTREL_OK) s = vextrel_lock_init(h);
    if (s == E_VEXTREL_OK) s = vextrel_lock(h);
    if (s != E_VEXTREL_OK) return s;
    // All VEXTREL_MAX_MOTHERBOARDS records are initialized, not only those in use, because
    // mb_count is only known after find_motherboards.
    for (int32_t n = 0; n < VEXTREL_MAX_MOTHERBOARDS; ++n) vextrel_mb_record_init(&h->mb[n], h, n);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "identify all motherboards...\n");
    if ((s = find_motherboards(h)) != E_VEXTREL_OK) return s;
    VEXTREL_INFO("This system has %i motherboard(s)\n", h->mb_count);
    if ((s = init_controllers(h)) != E_VEXTREL_OK) return s;
    // The domain is scanned a second time after the controllers are initialized and before each
    // board's modules are opened.
    if ((s = scan_domain(h)) != E_VEXTREL_OK) return s;
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "identify all management modules...\n");
    for (int32_t n = 0; n < h->mb_count; ++n)
        if ((s = open_board_modules(h, n)) != E_VEXTREL_OK) return s;
    // Firmware checks start only once the modules of every board are open. The first failing board
    // ends the open.
    for (int32_t n = 0; n < h->mb_count; ++n)
        if ((s = check_board_firmware(h, n, mode)) != E_VEXTREL_OK) return s;
    if ((s = scan_idproms(h, mode)) != E_VEXTREL_OK) return s;
    // The report is skipped in simulation, where check_board_firmware reads no revisions.
    if (!h->simulation) report_firmware(h);
    if ((s = plugin_load_all(h)) != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to load plugins: %s\n", vextrel_error_name(s));
        return s;
    }
    // The status of the unlock becomes the result of a successful open.
    return vextrel_unlock(h);
}

// `forced` (a failed open, whose handle nobody else holds): a housekeeping channel that cannot
// be stopped, typically because the link itself failed, must not keep the rest of the system
// alive; its upstream interface is still destroyed and its memory freed. Simulation starts no
// housekeeping, but the AXI master of an SLT4-R3 is opened there too and released here.
int32_t release_board_channels(vextrel_handle* h, bool forced) {
    // Only SLT4-R3 boards are handled here; motherboards of every other type are skipped.
    for (int32_t n = 0; n < h->mb_count; ++n) {
        vextrel_motherboard& mb = h->mb[n];
        if (mb.type != VEXTREL_MB_SLT4_R3) continue;
        // In simulation hk_deinit is not called and the status counts as success.
        int32_t s = h->simulation ? E_VEXTREL_OK : hk_deinit(&mb);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to de-initialize housekeeping for motherboard %d: %s\n", n + 1,
                          vextrel_error_name(s));
            // Over a link that has broken a retry cannot do better: the close goes on, or the
            // handle could never be freed.
            const bool link_lost = quelt_domain_thread_status(h->domain) != E_QUELT_OK;
            if (!forced && !link_lost) return s;
            mb.hk->started = 0;  // the domain's close ends the transfer
            // Its result is ignored, and the board's AXI master is closed next either way.
            hk_deinit(&mb);
        }
        // This is reached only when housekeeping was de-initialized or forced past. A non-forced
        // failure on a live link returns before this board's AXI master and before any later
        // board.
        axim_close(mb.axi);
        mb.axi = nullptr;
    }
    return E_VEXTREL_OK;
}

// Frees the buffers the handle owns and then the handle itself. The handle comes from calloc, so
// entries that were never filled are null and freeing them does nothing.
void free_handle(vextrel_handle* h) {
    // Iterates every element of h->mb, not only the first mb_count.
    for (auto& mb : h->mb) std::free(mb.arm_fw_rev);
    for (int32_t i = 0; i < h->board_count; ++i)
        std::free(h->board_idprom ? h->board_idprom[i] : nullptr);
    std::free(h->board_idprom);
    std::free(h->boards);
    std::free(h->scratch);
    std::free(h);
}

// The close sequence; `forced` goes on past failures and always frees the handle.
int32_t close_system(vextrel_handle* h, bool forced) {
    // Channels are released before the plugins are unloaded and the domain is closed. A non-forced
    // failure here returns with the handle still allocated.
    int32_t s = release_board_channels(h, forced);
    if (s != E_VEXTREL_OK) return s;
    plugin_unload_all(h);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Closing QUELT\n");
    if ((s = quelt_close(&h->domain)) != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to close QUEL handle: %s\n", vextrel_error_name(s));
        // When not forced, this returns before free_handle, so the handle stays allocated for the
        // caller.
        if (!forced) return s;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Cleanup\n");
    free_handle(h);
    return E_VEXTREL_OK;
}

// Undoes a partly built open: releases the lock if held, then closes whatever was set up.
int32_t fail_after_domain(vextrel_handle* h, int32_t status) {
    // The unlock and close results are dropped so that the status of the step that failed reaches
    // the caller.
    vextrel_unlock(h);
    close_system(h, true);
    return status;
}
}  // namespace
}  // namespace vextrel

using namespace vextrel;

extern "C" {

// Builds the handle in three stages: domain, settings, system. A failure before open_system only
// closes the domain and frees the handle. A failure inside open_system goes through
// fail_after_domain. *handle is set only after full success.
int32_t xr_vextrel_open(vextrel_handle** handle, config_t* config, int32_t mode) {
    if (handle == nullptr || config == nullptr) return E_VEXTREL_WRONG_PARAMETER;
    *handle = nullptr;
    // Only the presence of the variable is checked, not its value.
    if (std::getenv(VEXTREL_ENV_VEXTREL) == nullptr) {
        VEXTREL_ERROR(
            "VEXTREL environment variable is not set. Please check your software "
            "installation.\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // calloc zeroes the handle, so counts start at 0 and pointers at null. free_handle and
    // close_system depend on this when they undo a partial open.
    auto* h = static_cast<vextrel_handle*>(std::calloc(1, sizeof(vextrel_handle)));
    if (h == nullptr) {
        VEXTREL_ERROR("Out of memory\n");
        return E_VEXTREL_OUT_OF_MEMORY;
    }
    int32_t s = open_domain(h, config);
    if (s == E_VEXTREL_OK) s = read_settings(h, config);
    if (s != E_VEXTREL_OK) {
        quelt_close(&h->domain);
        free_handle(h);
        return s;
    }
    if ((s = open_system(h, mode)) != E_VEXTREL_OK) return fail_after_domain(h, s);
    *handle = h;
    return E_VEXTREL_OK;
}

// Opens in VEXTREL_OPEN_NORMAL mode. The caller keeps ownership of the configuration.
int32_t vextrel_open_by_config_handle(vextrel_handle** handle, config_t* config) {
    return xr_vextrel_open(handle, config, VEXTREL_OPEN_NORMAL);
}

// Reads the configuration file itself. On success, ownership of the configuration passes to the
// domain; on any failure the configuration is destroyed and freed here.
int32_t vextrel_open(vextrel_handle** handle, const char* config_file) {
    if (handle == nullptr || config_file == nullptr) return E_VEXTREL_WRONG_PARAMETER;
    *handle = nullptr;
    // Seeds rand with the process id XOR the current time, so processes started in the same second
    // still get different seeds.
    std::srand(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
    auto* config = static_cast<config_t*>(std::malloc(sizeof(config_t)));
    if (config == nullptr) return E_VEXTREL_OUT_OF_MEMORY;
    config_init(config);
    int32_t s = E_VEXTREL_OK;
    // A file I/O error is reported as a missing file; any other error is reported with its line
    // number and text.
    if (config_read_file(config, config_file) != CONFIG_TRUE) {
        if (config_error_type(config) == CONFIG_ERR_FILE_IO)
            VEXTREL_ERROR("No config file \"%s\" found\n", config_file);
        else
            VEXTREL_ERROR("Error in config file %s:%d :  %s\n", config_file,
                          config_error_line(config), config_error_text(config));
        s = E_QUELT_CONFIG_READ_FAILED;
    }
    if (s == E_VEXTREL_OK) s = xr_vextrel_open(handle, config, VEXTREL_OPEN_NORMAL);
    if (s == E_VEXTREL_OK) {
        // The domain now owns the configuration, which is why this path does not free it.
        quelt_domain_set_config_owned((*handle)->domain, true);
        return s;
    }
    config_destroy(config);
    std::free(config);
    return s;
}

int32_t vextrel_close(vextrel_handle** handle) {
    // A null pointer and a null handle both give E_VEXTREL_MISSING_HANDLE.
    if (handle == nullptr || *handle == nullptr) return E_VEXTREL_MISSING_HANDLE;
    int32_t s = close_system(*handle, false);
    // *handle is cleared only when the handle was actually freed. On failure it still points to
    // the open handle, so the close can be tried again.
    if (s == E_VEXTREL_OK) *handle = nullptr;
    return s;
}

int32_t vextrel_get_motherboard_count(vextrel_handle* handle, int32_t* count) {
    if (handle == nullptr) return E_VEXTREL_MISSING_HANDLE;
    *count = handle->mb_count;
    return E_VEXTREL_OK;
}
}
