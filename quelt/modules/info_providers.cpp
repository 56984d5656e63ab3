// Info providers: one line of text per module type for the module table.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log_internal.h"
#include "modules/module_checks.h"
#include "quelt/fpga_conf_if.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Writes into the caller's text buffer, which must hold QUELT_INFO_TEXT_SIZE bytes; snprintf
// truncates longer lines.
#define PUT(text, ...) std::snprintf(text, QUELT_INFO_TEXT_SIZE, __VA_ARGS__)

// Clock and reset suffix shared by the AXI and AHB rows.
void append_clock_state(char* text, bool clock_running, bool reset_active, const char* bus) {
    // Appends after the text already written, within the space left in the buffer; a stopped clock
    // is reported in preference to an active reset, and nothing is appended when the clock runs
    // and reset is inactive.
    const size_t used = std::strlen(text);
    if (!clock_running)
        std::snprintf(text + used, QUELT_INFO_TEXT_SIZE - used, " %s_CLK OFF!", bus);
    else if (reset_active)
        std::snprintf(text + used, QUELT_INFO_TEXT_SIZE - used, " %s_RESET ACTIVE!", bus);
}

// Own check of the AXI and AHB providers: a wrong type is an invalid module for them.
quelt_status check_bus_master(const quelt_module* m, uint32_t type, const char* expected,
                              const char* caller) {
    if (quelt_status s = quelt::check_handle(m, caller); s != E_QUELT_OK) return s;
    // Unlike check_info, only a nonzero info length is required here, not an exact one.
    if (m->type != type) {
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): Unexpected module on %s. Expected %s\n",
                  caller, quelt_addr_to_string(m->address), expected);
        return E_QUELT_MODULE_INVALID;
    }
    if (m->info_len == 0) {
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): module info is incomplete.\n", caller);
        return E_QUELT_IDENTIFY_FAILED;
    }
    return E_QUELT_OK;
}
// Providers whose text is a fixed label behind their type check.
quelt_status checked_label(const quelt_module* m, quelt_status (*check)(const quelt_module*),
                           char* text, const char* label) {
    // The text is cleared first so a failed check leaves an empty line.
    text[0] = '\0';
    if (quelt_status s = check(m); s != E_QUELT_OK) return s;
    PUT(text, "%s", label);
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

quelt_status quelt_router_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    text[0] = '\0';
    if (quelt_status s = quelt_router_info_check(m); s != E_QUELT_OK) return s;
    // info[0] holds the port count and the presence bits follow from info[1].
    const auto ports = static_cast<uint32_t>(m->info[0]);
    std::string digits;
    // Ports are listed from the highest down, so the first digit is the last port: with 3 ports
    // and ports 0 and 2 occupied, the text reads PRESENCE=0b101.
    for (uint32_t p = ports; p-- > 0;) {
        bool present = false;
        // A port count above 256 makes the presence lookup fail from port 256 on, and then the
        // whole call fails.
        if (quelt_status s = quelt_router_info_module_presence(m, p, &present); s != E_QUELT_OK)
            return s;
        digits += present ? '1' : '0';
    }
    PUT(text, "router      : PORT_COUNT=%d PRESENCE=0b%s", ports, digits.c_str());
    return E_QUELT_OK;
}

quelt_status quelt_regif_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    text[0] = '\0';
    if (quelt_status s = quelt_regif_info_check(m); s != E_QUELT_OK) return s;
    // The low 16 bits count registers, with 0 standing for 0x10000; the next 16 bits give the
    // register width.
    uint32_t count = m->info[0] & 0xFFFF;
    PUT(text, "regif       : REGISTER_COUNT=%d REGISTER_WIDTH=%d", count ? count : 0x10000u,
        static_cast<int>((m->info[0] >> 16) & 0xFFFF));
    return E_QUELT_OK;
}

// No check of the module is done here; the line is the label alone.
quelt_status quelt_selectmapif_info(quelt_module*, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    PUT(text, "selectmapif :");
    return E_QUELT_OK;
}

quelt_status quelt_mbox_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    text[0] = '\0';
    if (quelt_status s = quelt_mbox_info_check(m); s != E_QUELT_OK) return s;
    // The low 16 bits of info[0] give the largest supported message size.
    PUT(text, "mbox        : MAX_SUPPORTED_MSG_SIZE=%d", static_cast<int>(m->info[0] & 0xFFFF));
    return E_QUELT_OK;
}

quelt_status quelt_devzero_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    return checked_label(m, quelt_devzero_info_check, text, "devzero     :");
}

quelt_status quelt_axi_master_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    text[0] = '\0';
    quelt_status s = check_bus_master(m, QUELT_MODULE_AXI_MASTER, "AXI Master", __func__);
    if (s != E_QUELT_OK) return s;
    const uint64_t w = m->info[0];
    // info[0] packs address width in bits 0–15, revision in bits 16–31, data width in bits 32–47,
    // clock-running in bit 48 and reset-active in bit 49.
    const int addr_width = w & 0xFFFF, revision = (w >> 16) & 0xFFFF,
              data_width = (w >> 32) & 0xFFFF;
    // Revision 0 gets an upgrade notice and no clock or reset suffix.
    if (revision == 0) {
        PUT(text,
            "axi_master  : AXI_ADDR_WIDTH=%d AXI_DATA_WIDTH=%d OLD Rev.%d! Please upgrade HDL!",
            addr_width, data_width, revision);
        return E_QUELT_OK;
    }
    PUT(text, "axi_master  : AXI_ADDR_WIDTH=%d AXI_DATA_WIDTH=%d Rev.%d", addr_width, data_width,
        revision);
    append_clock_state(text, (w >> 48) & 1, (w >> 49) & 1, "AXI");
    return E_QUELT_OK;
}

quelt_status quelt_upstreamif_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    text[0] = '\0';
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "Identify Appendix Message count = %d ", m->info_len);
    // No info word prints a fixed version line; one word prints bits 16–23 and bits 8–15 as the
    // two major numbers, each with bits 0–7 as its minor number.
    if (m->info_len == 0) {
        PUT(text, "upstreamif  : Module Version: 1/2 ");
    } else if (m->info_len == 1) {
        const uint64_t w = m->info[0];
        PUT(text, "upstreamif  : Module Version %d.%d / %d.%d ", static_cast<int>((w >> 16) & 0xFF),
            static_cast<int>(w & 0xFF), static_cast<int>((w >> 8) & 0xFF),
            static_cast<int>(w & 0xFF));
    }
    return E_QUELT_OK;
}

quelt_status quelt_ahb_master_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    text[0] = '\0';
    quelt_status s = check_bus_master(m, QUELT_MODULE_AHB_MASTER, "AHB Master", __func__);
    if (s != E_QUELT_OK) return s;
    // Only the low 32 bits are used: revision in bits 0–7, reset-active in bit 14, clock-running
    // in bit 15, data width in bits 16–27, and bit 31 set for big endian.
    const auto w = static_cast<uint32_t>(m->info[0]);
    PUT(text, "ahb_master  : Rev.%d AHB_DATA_W=%d %s", static_cast<int>(w & 0xFF),
        static_cast<int>((w >> 16) & 0xFFF), (w >> 31) & 1 ? "BE" : "LE");
    append_clock_state(text, (w >> 15) & 1, (w >> 14) & 1, "AHB");
    return E_QUELT_OK;
}

quelt_status quelt_jtag_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    text[0] = '\0';
    if (quelt_status s = quelt_jtag_info_check(m); s != E_QUELT_OK) return s;
    // FIFO depth and width are the low and the next 16 bits of info[0].
    PUT(text, "quelt jtag  : FIFO_DEPTH=%d FIFO_WIDTH=%d", static_cast<int>(m->info[0] & 0xFFFF),
        static_cast<int>((m->info[0] >> 16) & 0xFFFF));
    return E_QUELT_OK;
}

quelt_status quelt_lock_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    return checked_label(m, quelt_lock_info_check, text, "lock        :");
}

quelt_status quelt_fpga_conf_if_info(quelt_module* m, char* text) {
    if (text == nullptr) return quelt::check_pointer(text, "text", __func__);
    text[0] = '\0';
    uint64_t version = 0;
    // A failed version query is logged and printed as version 0; the provider still succeeds so
    // the table row is printed.
    if (quelt_status s = quelt_fpga_conf_if_version_get(m, &version); s != E_QUELT_OK) {
        QLOG_ERROR("fpga_conf_if failed to get version information: %s\n", quelt_status_name(s));
        version = 0;
    }
    PUT(text, "fpga_confif : Module Version %d", static_cast<int>(version));
    return E_QUELT_OK;
}
}
