// Power rails of a motherboard: P3V3 and P3V3_AUX through the management controller, the site
// rails through controller or clock FPGA registers (or the management controller on SLT4-R3).
#include <cstring>

#include "core/log_macros.h"
#include "mgmt/mgmt_exchange.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/mgmt.h"

using namespace ctrlfpga;

namespace {

// Indexed by rail number. Index 0 names no rail, and ctrlfpga_switch_power rejects rails outside
// P3V3..SITE_C3 before any name is looked up.
const char* const kRailNames[7] = {"",        "P3V3",    "P3V3_AUX", "P12V_A1",
                                   "P12V_B1", "P12V_A2", "P12V_B2"};
// Indexed by rail minus VEXTREL_RAIL_SITE_A1, in the order of the site power registers of clock
// FPGA 23.
const char* const kSiteNames[4] = {"A1", "C1", "A3", "C3"};

const char* direction(bool on) {
    return on ? "activating" : "deactivating";
}

// Keeps power_mask in step with the hardware: bit `rail` is set after a successful switch on and
// cleared after a switch off. Example: rail 2 sets or clears 0x0004.
void note_rail(vextrel_motherboard* mb, int32_t rail, bool on) {
    const auto bit = static_cast<uint16_t>(1u << rail);
    mb->power_mask = static_cast<uint16_t>(on ? mb->power_mask | bit : mb->power_mask & ~bit);
}

// One request to the management controller and its acknowledged answer in `answer`.
int32_t exchange(vextrel_motherboard* mb, int32_t rail, uint16_t type, const void* payload,
                 uint16_t length, void* answer, uint32_t* size) {
    return mgmt::exchange(mb, type, payload, length, answer, size,
                          mgmt::named_log(kRailNames[rail]));
}

// P3V3 and P3V3_AUX go as a mailbox request with no payload, whose message type alone picks both
// rail and direction. The answer itself is not kept, and power_mask changes only when the exchange
// succeeds.
int32_t switch_3v3(vextrel_motherboard* mb, int32_t rail, bool on) {
    VEXTREL_INFO("    %s %s...\n", direction(on), kRailNames[rail]);
    const uint16_t type = rail == VEXTREL_RAIL_P3V3
                              ? (on ? MBOX_MSGTYPE_P3V3_ON : MBOX_MSGTYPE_P3V3_OFF)
                              : (on ? MBOX_MSGTYPE_P3V3_AUX_ON : MBOX_MSGTYPE_P3V3_AUX_OFF);
    uint32_t size = 0;
    const int32_t status = exchange(mb, rail, type, nullptr, 0, nullptr, &size);
    if (status == E_VEXTREL_OK) note_rail(mb, rail, on);
    return status;
}

// SLT4-R3 site rails: the site index, which is rail minus SITE_A1, travels in the first request
// byte. The switch counts as done only when the answer confirms it; otherwise the result is
// E_VEXTREL_INTERNAL_ERROR.
int32_t switch_site_by_packet(vextrel_motherboard* mb, int32_t rail, bool on) {
    VEXTREL_INFO("    %s %s...\n", direction(on), kRailNames[rail]);
    const uint16_t type = on ? MBOX_MSGTYPE_P12V_ON : MBOX_MSGTYPE_P12V_OFF;
    const uint8_t selector[2] = {static_cast<uint8_t>(rail - VEXTREL_RAIL_SITE_A1), 0};
    uint8_t answer[VEXTREL_MBOX_LOCAL_WORDS * 8] = {};
    // Goes in as the buffer's capacity and is read afterwards as the answer's payload length.
    uint32_t size = sizeof answer;
    const int32_t status = exchange(mb, rail, type, selector, sizeof selector, answer, &size);
    if (status != E_VEXTREL_OK) return status;
    // The controller confirms with a one-byte payload or by echoing the request's type; a
    // payload that is not there confirms nothing.
    const uint8_t* payload = answer + VEXTREL_MBOX_HEADER_BYTES;
    if (size == 1 || (size >= 1 && payload[0] == type)) return E_VEXTREL_OK;
    VEXTREL_ERROR("Voltage %s could not be activated!\n", kRailNames[rail]);
    return E_VEXTREL_INTERNAL_ERROR;
}

// Boards other than SLT4-R3 write 1 or 0 to a site power register. The new state is recorded in
// power_mask only after the write succeeds.
int32_t switch_site_by_register(vextrel_motherboard* mb, int32_t rail, bool on) {
    const int site = rail - VEXTREL_RAIL_SITE_A1;
    VEXTREL_INFO("    %s P12V_%s...\n", direction(on), kSiteNames[site]);
    // An SLT1 switches its one site in the controller; it has no clock FPGA 23 for the others.
    const bool slt1_site = mb->type == VEXTREL_MB_SLT1 && rail == VEXTREL_RAIL_SITE_A1;
    quelt_module* fpga = slt1_site ? mb->ctrl : mb->clk23;
    // Example: site index 2 (named A3) writes register 10 + 2 = 12 of clock FPGA 23. Only SLT1
    // site A1 uses the controller's register instead.
    const auto reg =
        static_cast<uint16_t>(slt1_site ? int{kRegSitePowerA1} : int{kClkRegSitePowerFirst} + site);
    const int32_t status = write_reg(fpga, reg, on ? 1 : 0);
    if (status != E_VEXTREL_OK) {
        VEXTREL_ERROR("quel_regif_write(%s) failed: %s\n", kSiteNames[site],
                      vextrel_error_name(status));
        return status;
    }
    note_rail(mb, rail, on);
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

// Checks the handle and the rail range, then picks the path by rail and board type. Switching on a
// rail whose power_mask bit is already set returns success without touching hardware; switching
// off always reaches the hardware. Any nonzero `on` means on.
int32_t ctrlfpga_switch_power(vextrel_motherboard* mb, int32_t rail, int32_t on) {
    if (mb == nullptr) return E_VEXTREL_MISSING_HANDLE;
    if (rail < VEXTREL_RAIL_P3V3 || rail > VEXTREL_RAIL_SITE_C3) {
        VEXTREL_ERROR("ctrlfpga_switch_power(): unknown parameter\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (on && (mb->power_mask & (1u << rail))) return E_VEXTREL_OK;
    if (rail <= VEXTREL_RAIL_P3V3_AUX) return switch_3v3(mb, rail, on != 0);
    // Only SLT4-R3 site rails go through the management controller; every other board type, SLT1
    // included, uses FPGA registers.
    if (mb->type == VEXTREL_MB_SLT4_R3) return switch_site_by_packet(mb, rail, on != 0);
    return switch_site_by_register(mb, rail, on != 0);
}

int32_t ctrlfpga_power_on(vextrel_motherboard* mb, int32_t rail) {
    return ctrlfpga_switch_power(mb, rail, 1);
}

int32_t ctrlfpga_power_off(vextrel_motherboard* mb, int32_t rail) {
    return ctrlfpga_switch_power(mb, rail, 0);
}

// Switches off the site rails the board type has, then P3V3, and P3V3_AUX last. The first failure
// stops the sequence and leaves the remaining rails as they were. SLT1 and SLT1-R3 have only A1;
// SLT4 and SLT4-R3 have all four sites; other types have A1 and C1.
int32_t ctrlfpga_power_down_motherboard(vextrel_motherboard* mb) {
    if (mb == nullptr) return E_VEXTREL_MISSING_HANDLE;
    const int32_t type = mb->type;
    // Six slots cover the longest list: four sites plus the two 3.3 V rails.
    int32_t rails[6];
    int n = 0;
    rails[n++] = VEXTREL_RAIL_SITE_A1;
    if (type != VEXTREL_MB_SLT1 && type != VEXTREL_MB_SLT1_R3) rails[n++] = VEXTREL_RAIL_SITE_C1;
    if (type == VEXTREL_MB_SLT4 || type == VEXTREL_MB_SLT4_R3) {
        rails[n++] = VEXTREL_RAIL_SITE_A3;
        rails[n++] = VEXTREL_RAIL_SITE_C3;
    }
    rails[n++] = VEXTREL_RAIL_P3V3;
    rails[n++] = VEXTREL_RAIL_P3V3_AUX;
    for (int i = 0; i < n; ++i) {
        const int32_t status = ctrlfpga_power_off(mb, rails[i]);
        if (status != E_VEXTREL_OK) return status;
    }
    return E_VEXTREL_OK;
}
}
