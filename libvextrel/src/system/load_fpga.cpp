// One FPGA loaded outside a bring-up, through the interface of its site or of a module address.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log_macros.h"
#include "quelt/msg.h"
#include "quelt/status.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/load.h"
#include "vextrel/lock.h"

namespace {

// Done polls of about 200 ms each, as the bring-up waits: 10 s.
constexpr uint32_t kDonePolls = 50;
// An Intel interface waits for CONF_DONE this long.
constexpr uint32_t kIntelWaitMs = 10000;

// "2:TA1" -> motherboard 1 (0-based) and "TA1"; a site without a number is on motherboard 1.
bool split_site(const char* where, int32_t& mb, const char*& site) {
    // "2:TA1" gives mb 1 and site "TA1". Text without a colon is all site, on mb 0. The number
    // must run exactly up to the colon and lie in 1..VEXTREL_MAX_MOTHERBOARDS, so "x:TA1" or
    // "0:TA1" fails.
    const char* colon = std::strchr(where, ':');
    mb = 0;
    site = where;
    if (!colon) return true;
    char* end = nullptr;
    const long n = std::strtol(where, &end, 10);
    if (end != colon || n < 1 || n > VEXTREL_MAX_MOTHERBOARDS) return false;
    mb = static_cast<int32_t>(n - 1);
    site = colon + 1;
    return true;
}

// Compares the site name against the names for this board revision at indexes 0, 4, 8 and 12,
// ignoring case. The modules list is in the same order. A matched site whose module was not opened
// gives null, so the caller then tries the text as an address.
quelt_module* site_interface(vextrel_handle* system, const char* where) {
    int32_t mb = 0;
    const char* site = nullptr;
    if (!split_site(where, mb, site) || mb >= system->mb_count) return nullptr;
    const vextrel_motherboard& m = system->mb[mb];
    quelt_module* const modules[] = {m.smap_ta1, m.smap_tc1, m.smap_ta3, m.smap_tc3};
    for (int32_t i = 0; i < 4; ++i) {
        const char* name = vextrel_site_name_for_rev(m.hw_rev, i * 4);
        if (name && strcasecmp(name, site) == 0) return modules[i];
    }
    return nullptr;
}

// Only non-empty text of hex digits and '-' is tried as a module address.
bool is_address(const char* where) {
    if (!*where) return false;
    for (const char* c = where; *c; ++c)
        if (!std::isxdigit(static_cast<unsigned char>(*c)) && *c != '-') return false;
    return true;
}

// Only a SelectMAP or FPGA configuration interface is accepted; any other module type found at the
// address gives null.
quelt_module* address_interface(vextrel_handle* system, const char* where) {
    if (!is_address(where)) return nullptr;
    quelt_module* module = nullptr;
    if (quelt_identify_by_address(system->domain, quelt_addr_from_string(where), &module) !=
        E_QUELT_OK)
        return nullptr;
    if (!module ||
        (module->type != QUELT_MODULE_SELECTMAPIF && module->type != QUELT_MODULE_FPGA_CONF_IF))
        return nullptr;
    return module;
}

// A SelectMAP module always uses the Xilinx interface and `intel` is ignored. `wait` is a count of
// done polls for SelectMAP and milliseconds for the Intel interfaces.
int32_t load(quelt_module* module, const char* where, const char* bitstream, uint32_t intel,
             quelt_progress_callback progress) {
    const uint32_t interface_number =
        module->type == QUELT_MODULE_SELECTMAPIF ? uint32_t{QUELT_CONF_IF_XILINX_SELECTMAP} : intel;
    uint32_t wait = interface_number == QUELT_CONF_IF_XILINX_SELECTMAP ? kDonePolls : kIntelWaitMs;
    VEXTREL_INFO("Loading \"%s\" into the FPGA behind %s (%s)\n", bitstream, where,
                 quelt_addr_to_string(module->address));
    int32_t s =
        quelt_fpga_conf_if_configure_fpga(module, bitstream, &wait, progress, interface_number, 0);
    // Reset is released only after the configuration itself succeeded.
    if (s == E_QUELT_OK) s = quelt_fpga_conf_if_release_reset(module, interface_number);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Loading \"%s\" into the FPGA behind %s failed: %s\n", bitstream, where,
                      vextrel_error_name(s));
    }
    return s;
}

}  // namespace

// Site names are tried before addresses. *module is null whenever the target is not found.
int32_t vextrel_load_target(vextrel_handle* system, const char* where, quelt_module** module) {
    if (!system || !where || !module) return E_VEXTREL_WRONG_PARAMETER;
    *module = site_interface(system, where);
    if (!*module) *module = address_interface(system, where);
    if (*module) return E_VEXTREL_OK;
    VEXTREL_ERROR("No FPGA site or configuration interface '%s' in this system\n", where);
    return E_VEXTREL_UNKNOWN_FPGA_SITE;
}

int32_t vextrel_load_fpga(vextrel_handle* system, const char* where, const char* bitstream,
                          uint32_t intel_interface, quelt_progress_callback progress) {
    // The Intel interface choice is validated even when the target turns out to be SelectMAP,
    // where it is not used.
    if (!bitstream) return E_VEXTREL_WRONG_PARAMETER;
    if (intel_interface != QUELT_CONF_IF_INTEL_AVST && intel_interface != QUELT_CONF_IF_INTEL_FPP)
        return E_VEXTREL_WRONG_PARAMETER;
    quelt_module* module = nullptr;
    int32_t s = vextrel_load_target(system, where, &module);
    if (s != E_VEXTREL_OK) return s;
    // The file is opened only to confirm it is readable before the system is locked.
    if (std::FILE* f = std::fopen(bitstream, "rb")) {
        std::fclose(f);
    } else {
        VEXTREL_ERROR("Cannot open the bitstream \"%s\"\n", bitstream);
        return E_VEXTREL_FILE_MISSING;
    }
    // The lock is held only around the load, and unlock always runs. A load error is returned in
    // preference to an unlock error.
    if ((s = vextrel_lock(system)) != E_VEXTREL_OK) return s;
    s = load(module, where, bitstream, intel_interface, progress);
    const int32_t unlocked = vextrel_unlock(system);
    return s != E_VEXTREL_OK ? s : unlocked;
}
