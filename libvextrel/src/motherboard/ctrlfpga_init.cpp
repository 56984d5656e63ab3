// Initialisation of a controller FPGA during the open: it makes the clock FPGAs reachable.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "quelt/backend.h"
#include "vextrel/ctrlfpga.h"

using namespace ctrlfpga;

namespace {

// After enabling a link on real hardware, the code waits 100 ms before rescanning.
constexpr uint32_t kLinkSettleUs = 100000;

// The whole domain is rescanned so that modules behind a newly enabled link can be identified.
int32_t rescan(vextrel_handle* h) {
    const int32_t status = quelt_identify_scan(h->domain);
    if (status != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to scan QUELT domain - quelt_status: %s\n",
                      vextrel_error_name(status));
    return status;
}

// One clock FPGA of an SLT4-R3: the link-enable register takes `first` and then `second` until
// a rescan finds the FPGA at `port`.
struct ClockLink {
    uint8_t port;
    // first is written before second into the link-enable register on every attempt.
    uint16_t first;
    uint16_t second;
    const char* name;
};

// Each attempt searches first and returns as soon as the module is found. Only a not-found result
// leads to writing both values, waiting and rescanning, while any other error ends the loop with
// that status.
int32_t enable_link(vextrel_handle* h, int32_t mb, const ClockLink& link) {
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    vextrel_mb_module_addr(mb, link.port, addr);
    quelt_module* ctrl = h->mb[mb].ctrl;
    for (int attempt = 0; attempt < VEXTREL_CLOCK_LINK_TRIES; ++attempt) {
        quelt_module* found = nullptr;
        int32_t status = search_quelt_module(h, addr, &found);
        if (status == E_VEXTREL_OK) return E_VEXTREL_OK;
        // E_QUELT_IDENTIFY_FAILED is what search_quelt_module returns when the scan succeeds but
        // no module answers at the address.
        if (status != E_QUELT_IDENTIFY_FAILED) return status;
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Enabling communication to Clock FPGA %s\n", link.name);
        status = write_reg(ctrl, kRegLinkEnable, link.first);
        if (status == E_VEXTREL_OK) status = write_reg(ctrl, kRegLinkEnable, link.second);
        if (status != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to write QUELT enable register for Clock FPGA's: %s\n",
                          vextrel_error_name(status));
            return status;
        }
        if (!h->simulation) {
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                          "Wait communication to be esstablished for simulation\n");
            quelt_backend_usleep(h->domain, kLinkSettleUs);
        }
        if ((status = rescan(h)) != E_VEXTREL_OK) return status;
    }
    VEXTREL_ERROR("Clock FPGA %s of motherboard %d not reachable after %d link enables\n",
                  link.name, mb + 1, VEXTREL_CLOCK_LINK_TRIES);
    return E_VEXTREL_TIMEOUT;
}

}  // namespace

extern "C" {

// *module is cleared first, so callers see null on every failure. A scan error is logged as an
// error and returned, while an absent module is only debug-logged and gives
// E_QUELT_IDENTIFY_FAILED, which enable_link treats as retryable.
int32_t search_quelt_module(vextrel_handle* h, const quelt_addr_t* address, quelt_module** module) {
    *module = nullptr;
    const int32_t status = quelt_identify_by_address(h->domain, address, module);
    if (status != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to identify QUELT module at address %s - status: %s\n",
                      vextrel_addr_text(&h->scratch, address), vextrel_error_name(status));
        return status;
    }
    if (*module == nullptr) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "Failed to identify QUELT module at address %s - module not found\n",
                      vextrel_addr_text(&h->scratch, address));
        return E_QUELT_IDENTIFY_FAILED;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "    QUELT module at address %s found\n",
                  vextrel_addr_text(&h->scratch, address));
    return E_VEXTREL_OK;
}

int32_t ctrlfpga_init(vextrel_handle* h, int32_t mb) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
    quelt_module* ctrl = h->mb[mb].ctrl;
    uint16_t reg14 = 0;
    // The hardware revision register decides which path is taken: any board type other than
    // SLT4-R3 gets a single write and returns.
    int32_t status = read_reg(ctrl, VEXTREL_REG_CTRL_HW_REV, &reg14);
    if (status != E_VEXTREL_OK) {
        VEXTREL_ERROR("Communication to motherboard # failed: %s\n", vextrel_error_name(status));
        return status;
    }
    const uint32_t hw_rev = vextrel_hw_rev_from_register(reg14);
    if (vextrel_mb_type_from_hw_rev(hw_rev) != VEXTREL_MB_SLT4_R3) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "This is not SLT4-R3 -> Deactivating reset on UART interfaces\n");
        // For boards other than SLT4-R3, 0 is written to the link-enable register and its status
        // is returned.
        status = write_reg(ctrl, kRegLinkEnable, 0);
        if (status != E_VEXTREL_OK)
            VEXTREL_ERROR("quelt_regif_write returned %s\n", vextrel_error_name(status));
        return status;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  "This is a SLT4-R3 -> Communication to Clock FPGA 0123 need to be enabled\n");
    // The rescan comes before the first search, so that search sees the current state of the
    // domain.
    if ((status = rescan(h)) != E_VEXTREL_OK) return status;
    static const ClockLink links[2] = {{VEXTREL_PORT_CLK01, 0x00, 0x10, "0123"},
                                       {VEXTREL_PORT_CLK23, 0x10, 0x30, "4567"}};
    // CLK01 is enabled before CLK23, and a failure on the first link stops the open before the
    // second is tried.
    for (const ClockLink& link : links)
        if ((status = enable_link(h, mb, link)) != E_VEXTREL_OK) return status;
    return E_VEXTREL_OK;
}
}
