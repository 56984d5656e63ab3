// Finding the motherboards of a chain and their board-level modules during the open.
#include "core/log_macros.h"
#include "quelt/axim.h"
#include "quelt/regif.h"
#include "quelt/status.h"
#include "system/open_steps.h"
#include "vextrel/epsilon.h"
#include "vextrel/errors.h"
#include "vextrel/housekeeping.h"

namespace vextrel {
namespace {
// Identify attempts for a controller, with a rescan after each miss.
constexpr int kLookupTries = 100;

bool is_r3_rev(uint32_t hw_rev) {
    return vextrel_mb_type_from_hw_rev(hw_rev) == VEXTREL_MB_SLT4_R3;
}

// Reads one 16-bit register of a controller.
int32_t read_reg(quelt_module* ctrl, uint16_t reg, uint16_t* value) {
    return quelt_regif_read_16(ctrl, reg, 1, value);
}

// Looks up the controller FPGA of motherboard n, rescanning until it answers.
int32_t find_controller(vextrel_handle* h, int32_t n, quelt_module** ctrl) {
    // A lookup that finds nothing triggers a rescan and another attempt. A failing lookup or scan
    // ends the search at once, and 100 misses give the identify-failed status.
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    vextrel_mb_module_addr(n, VEXTREL_PORT_CTRL, addr);
    for (int attempt = 1; attempt <= kLookupTries; ++attempt) {
        quelt_module* found = nullptr;
        int32_t s = quelt_identify_by_address(h->domain, addr, &found);
        if (s != E_QUELT_OK) {
            VEXTREL_ERROR("Identification of motherboards failed: %s\n", vextrel_error_name(s));
            return s;
        }
        if (found) {
            *ctrl = found;
            return E_VEXTREL_OK;
        }
        if (attempt % 10 == 0)
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                          "identify motherboard # %d failed (retry %d of 100)...\n", n + 1,
                          attempt);
        if ((s = quelt_identify_scan(h->domain)) != E_QUELT_OK) {
            VEXTREL_ERROR("Failed to scan quelt domain - status: %s\n", vextrel_error_name(s));
            return s;
        }
    }
    VEXTREL_ERROR("Identification of motherboards failed: Motherboard # %d is not responding.\n",
                  n + 1);
    return E_QUELT_IDENTIFY_FAILED;
}

// True in *follows when another motherboard is chained behind motherboard n.
int32_t next_board_follows(quelt_module* ctrl, int32_t n, bool* follows) {
    uint16_t value = 0;
    int32_t s = read_reg(ctrl, VEXTREL_REG_CTRL_HW_REV, &value);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Communication to motherboard #%d failed: %s\n", n + 1,
                      vextrel_error_name(s));
        return s;
    }
    bool r3 = is_r3_rev(vextrel_hw_rev_from_register(value));
    if (r3)
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "This is a SLT4-R3 -> Communication to Clock FPGA 0123 need to be enabled\n");
    s = read_reg(ctrl, r3 ? VEXTREL_REG_CTRL_CHAIN_R3 : VEXTREL_REG_CTRLFPGA_DMBI_DEBUG, &value);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Communication to motherboard # %d failed: %s\n", n + 1,
                      vextrel_error_name(s));
        return s;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "REGID_CTRLFPGA_DMBI_DEBUG: 0x%04x\n", value);
    *follows = r3 ? (value >> 13) & 1 : (value >> 1) & 1;
    return E_VEXTREL_OK;
}

// Simulation has no chain bit, so controllers are looked up at successive positions until one is
// missing. mb_count is the number found from position 0 on, and may be 0 without error.
int32_t find_simulated_motherboards(vextrel_handle* h) {
    h->mb_count = 0;
    for (int32_t n = 0; n < VEXTREL_MAX_MOTHERBOARDS; ++n) {
        quelt_addr_t addr[QUELT_ADDR_SIZE];
        vextrel_mb_module_addr(n, VEXTREL_PORT_CTRL, addr);
        quelt_module* ctrl = nullptr;
        int32_t s = quelt_identify_by_address(h->domain, addr, &ctrl);
        if (s != E_QUELT_OK) {
            VEXTREL_ERROR("Identification of motherboards failed: %s\n", vextrel_error_name(s));
            return s;
        }
        if (ctrl == nullptr) break;
        h->mb[n].ctrl = ctrl;
        h->mb_count = n + 1;
    }
    return E_VEXTREL_OK;
}

// Looks up the module at `port` of motherboard n; `what` names it in the failure message.
int32_t board_module(vextrel_handle* h, int32_t n, uint8_t port, const char* failure,
                     quelt_module** module) {
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    vextrel_mb_module_addr(n, port, addr);
    int32_t s = identify_module(h, addr, module);
    if (s != E_VEXTREL_OK) VEXTREL_ERROR(failure, n + 1, vextrel_error_name(s));
    return s;
}

// The type is preset to SLT4, so a failed revision read leaves it at SLT4.
int32_t classify_board(vextrel_handle* h, int32_t n) {
    vextrel_motherboard& mb = h->mb[n];
    mb.type = VEXTREL_MB_SLT4;
    uint16_t value = 0;
    int32_t s = read_reg(mb.ctrl, VEXTREL_REG_CTRL_HW_REV, &value);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Communication to motherboard # %d failed: %s\n", n + 1,
                      vextrel_error_name(s));
        return s;
    }
    mb.hw_rev = vextrel_hw_rev_from_register(value);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "HW revision is 0x%02x\n", mb.hw_rev);
    mb.type = vextrel_mb_type_from_hw_rev(mb.hw_rev);
    if (mb.type == VEXTREL_MB_SLT1)
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "This is a SLT1 motherboard\n");
    if (mb.type == VEXTREL_MB_SLT4_R3)
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "This is a SLT4-R3 motherboard\n");
    return E_VEXTREL_OK;
}

// Boards other than R3 use a mailbox module. R3 boards instead take the module at the CLK45 port
// as housekeeping upstream and initialise housekeeping through it.
int32_t open_management_channel(vextrel_handle* h, int32_t n) {
    vextrel_motherboard& mb = h->mb[n];
    const char* failure = "Failed to find QUELT mbox module on motherboard %d: %s\n";
    if (mb.type != VEXTREL_MB_SLT4_R3)
        return board_module(h, n, VEXTREL_PORT_MBOX, failure, &mb.mbox);
    int32_t s = board_module(h, n, VEXTREL_PORT_CLK45, failure, &mb.hk_upstream);
    if (s == E_VEXTREL_OK && (s = hk_init(&mb)) != E_VEXTREL_OK)
        VEXTREL_ERROR("hk_init failed: %s\n", vextrel_error_name(s));
    return s;
}

// SLT1 boards have no clock FPGAs. Others need clk01 and clk23, plus clk45 and clk67 unless R3. On
// R3 the CLK67 port module is opened as an AXI master instead.
int32_t open_clock_fpgas(vextrel_handle* h, int32_t n) {
    vextrel_motherboard& mb = h->mb[n];
    if (mb.type == VEXTREL_MB_SLT1) return E_VEXTREL_OK;
    const char* clk67 = "Failed to find QUELT clk67 regif module on motherboard %d: %s\n";
    int32_t s =
        board_module(h, n, VEXTREL_PORT_CLK01,
                     "Failed to find QUELT clk01 regif module on motherboard %d: %s\n", &mb.clk01);
    if (s == E_VEXTREL_OK)
        s = board_module(h, n, VEXTREL_PORT_CLK23,
                         "Failed to find QUELT clk23 regif module on motherboard %d: %s\n",
                         &mb.clk23);
    if (s != E_VEXTREL_OK) return s;
    if (mb.type != VEXTREL_MB_SLT4_R3) {
        s = board_module(h, n, VEXTREL_PORT_CLK45,
                         "Failed to find QUELT clk45 regif module on motherboard %d: %s\n",
                         &mb.clk45);
        return s == E_VEXTREL_OK ? board_module(h, n, VEXTREL_PORT_CLK67, clk67, &mb.clk67) : s;
    }
    quelt_module* axi_module = nullptr;
    if ((s = board_module(h, n, VEXTREL_PORT_CLK67, clk67, &axi_module)) != E_VEXTREL_OK) return s;
    mb.axi = axim_open(axi_module);
    // A failed AXI open becomes an internal error, and the board's axi handle stays null.
    if (mb.axi == nullptr) {
        VEXTREL_ERROR("Connection to AXI master failed!\n");
        return E_QUELT_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

// R3 boards initialise voltage monitors and then take the module at the MBOX port as JTAG. Other
// boards look up SelectMAP interfaces: only TA1 on SLT1, all four sites otherwise.
int32_t open_configuration_ports(vextrel_handle* h, int32_t n) {
    vextrel_motherboard& mb = h->mb[n];
    if (mb.type == VEXTREL_MB_SLT4_R3) {
        int32_t s = epsilon_init_voltage_monitors(&mb, epsilon_motherboard_bus);
        if (s != E_VEXTREL_OK)
            VEXTREL_ERROR("Could not initialize voltage monitors - %s\n", vextrel_error_name(s));
        if (s == E_VEXTREL_OK)
            s = board_module(h, n, VEXTREL_PORT_MBOX,
                             "Failed to find QUELT jtag module on motherboard %d: %s\n", &mb.jtag);
        return s;
    }
    struct Site {
        uint8_t port;
        const char* name;
        quelt_module** module;
    } sites[] = {{VEXTREL_PORT_SMAP_TA1, "TA1", &mb.smap_ta1},
                 {VEXTREL_PORT_SMAP_TC1, "TC1", &mb.smap_tc1},
                 {VEXTREL_PORT_SMAP_TA3, "TA3", &mb.smap_ta3},
                 {VEXTREL_PORT_SMAP_TC3, "TC3", &mb.smap_tc3}};
    int count = mb.type == VEXTREL_MB_SLT1 ? 1 : 4;
    for (int i = 0; i < count; ++i) {
        quelt_addr_t addr[QUELT_ADDR_SIZE];
        vextrel_mb_module_addr(n, sites[i].port, addr);
        int32_t s = identify_module(h, addr, sites[i].module);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR(
                "Failed to find QUELT select map module for FPGA %s on motherboard %d: %s\n",
                sites[i].name, n + 1, vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}
}  // namespace

// A failing lookup and a module that is simply absent are told apart, and both count as failure.
int32_t identify_module(vextrel_handle* h, const quelt_addr_t* addr, quelt_module** module) {
    int32_t s = quelt_identify_by_address(h->domain, addr, module);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to identify QUELT module at address %s - status: %s\n",
                      vextrel_addr_text(&h->scratch, addr), vextrel_error_name(s));
        return s;
    }
    if (*module == nullptr) {
        VEXTREL_ERROR("Failed to identify QUELT module at address %s - module not found\n",
                      vextrel_addr_text(&h->scratch, addr));
        return E_QUELT_IDENTIFY_FAILED;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "    QUELT module at address %s found\n",
                  vextrel_addr_text(&h->scratch, addr));
    return E_VEXTREL_OK;
}

// On hardware, boards are followed along the chain until one reports that none follows. If board
// number VEXTREL_MAX_MOTHERBOARDS would be needed, the open fails instead of stopping.
int32_t find_motherboards(vextrel_handle* h) {
    if (h->simulation) return find_simulated_motherboards(h);
    for (int32_t n = 0;; ++n) {
        if (n >= VEXTREL_MAX_MOTHERBOARDS) {
            VEXTREL_ERROR("Exceeded maximum number of %d motherboards\n", VEXTREL_MAX_MOTHERBOARDS);
            return E_VEXTREL_TOO_MANY_MOTHERBOARDS;
        }
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "identify motherboard # %d...\n", n + 1);
        // The controller is stored straight into the board slot; its revision is then read for the
        // chain bit.
        int32_t s = find_controller(h, n, &h->mb[n].ctrl);
        bool follows = false;
        if (s == E_VEXTREL_OK) s = next_board_follows(h->mb[n].ctrl, n, &follows);
        if (s != E_VEXTREL_OK) return s;
        if (!follows) {
            h->mb_count = n + 1;
            return E_VEXTREL_OK;
        }
    }
}

// The order matters: classify_board sets the type the later steps branch on. Simulation skips the
// management channel and configuration ports.
int32_t open_board_modules(vextrel_handle* h, int32_t n) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  motherboard # %i\n", n + 1);
    int32_t s = classify_board(h, n);
    if (s == E_VEXTREL_OK && !h->simulation) s = open_management_channel(h, n);
    if (s == E_VEXTREL_OK) s = open_clock_fpgas(h, n);
    if (s == E_VEXTREL_OK && !h->simulation) s = open_configuration_ports(h, n);
    return s;
}

}  // namespace vextrel
