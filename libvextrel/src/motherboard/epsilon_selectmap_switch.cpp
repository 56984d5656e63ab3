// The SelectMAP switch of SLT4-R3 motherboards: each site's configuration port reaches either
// its communication FPGA or, through it, the user FPGA of the module.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "motherboard/epsilon_sites.h"
#include "quelt/msg.h"
#include "vextrel/epsilon.h"

namespace epsilon {

namespace {

// Wait between the switch writes and the rescan.
constexpr auto kSettle = std::chrono::milliseconds(50);
// all_found checks the bits below this count, that is bits 0 to 3.
constexpr unsigned kSites = 4;

// `failure` is a format string with one %s, which receives the status name.
int32_t write_switch(quelt_module* ctrl, uint16_t value, const char* failure) {
    int32_t s = ctrlfpga::write_reg(ctrl, kRegSelectMapSwitch, value);
    if (s != E_QUELT_OK) VEXTREL_ERROR(failure, vextrel_error_name(s));
    return s;
}

// Whether the modules of the switched sites whose communication FPGA is loaded have appeared.
bool all_found(vextrel_handle* h, int32_t mb, uint32_t wanted) {
    // Bit k maps to port VEXTREL_PORT_SMAP_TA1 + k. Example: wanted 0x5 checks the first and third
    // ports only, and wanted 0 is true at once.
    for (unsigned k = 0; k < kSites; ++k) {
        if (!(wanted & (1u << k))) continue;
        quelt_module* m = nullptr;
        if (find_port_module(h, mb, static_cast<uint8_t>(VEXTREL_PORT_SMAP_TA1 + k), &m) !=
            E_QUELT_OK)
            return false;
    }
    return true;
}

}  // namespace

// Builds the address from board and port, clears *module, and asks the domain. A successful
// look-up that yields no module becomes E_QUELT_IDENTIFY_FAILED, so callers can rely on the status
// alone.
int32_t find_port_module(vextrel_handle* h, int32_t mb, uint8_t port, quelt_module** module) {
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    vextrel_mb_module_addr(mb, port, addr);
    *module = nullptr;
    int32_t s = quelt_identify_by_address(h->domain, addr, module);
    if (s == E_QUELT_OK && !*module) s = E_QUELT_IDENTIFY_FAILED;
    return s;
}

const char* motherboard_address_text(int32_t mb) {
    quelt_addr_t addr[QUELT_ADDR_SIZE] = {0};
    // addr[0] counts the elements after it, and each pass appends a 0 element. So board 2 gives
    // {2, 0, 0}, and board 0 gives length 0.
    for (int32_t i = 0; i < mb; ++i) addr[++addr[0]] = 0;
    return quelt_addr_to_string(addr);
}

}  // namespace epsilon

// Each attempt first clears the masked bits, then sets them, so each selected site goes to its
// communication FPGA and back to the user FPGA. Bits outside the mask keep the value read at the
// start. After the settle wait and a rescan, success needs modules only at selected sites whose
// programmed bit is also set; after EPSILON_SWITCH_ATTEMPTS attempts without that, the result is
// E_VEXTREL_INTERNAL_ERROR.
extern "C" int32_t epsilon_switch_selectmap(vextrel_handle* system, int32_t mb_index,
                                            uint32_t site_mask) {
    if (!ctrlfpga::mb_in_range(system, mb_index)) return E_VEXTREL_WRONG_PARAMETER;
    quelt_module* ctrl = system->mb[mb_index].ctrl;
    uint16_t programmed = 0, sw = 0;
    // The programming status is read once here and reused for every attempt.
    int32_t s = ctrlfpga::read_reg(ctrl, epsilon::kRegProgrammed, &programmed);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to read FPGA programming status: %s\n", vextrel_error_name(s));
        return s;
    }
    if ((s = ctrlfpga::read_reg(ctrl, epsilon::kRegSelectMapSwitch, &sw)) != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to read QUELT switch status: %s\n", vextrel_error_name(s));
        return s;
    }
    const auto mask = static_cast<uint16_t>(site_mask);
    for (int attempt = 0; attempt < EPSILON_SWITCH_ATTEMPTS; ++attempt) {
        sw = static_cast<uint16_t>(sw & ~mask);
        s = epsilon::write_switch(
            ctrl, sw, "Failed to set QUELT mux to SelectMAP (Communication FPGA): %s\n");
        if (s != E_QUELT_OK) return s;
        sw = static_cast<uint16_t>(sw | mask);
        s = epsilon::write_switch(ctrl, sw,
                                  "Failed to set QUELT mux to SelectMAP (User FPGA): %s\n");
        if (s != E_QUELT_OK) return s;
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, " Set selectMAP mux  (on address %d ) to %x\n",
                      epsilon::kRegSelectMapSwitch, sw);
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "Enabling QUELT communication to user FPGA on QUELT address %s \n",
                      epsilon::motherboard_address_text(mb_index));
        std::this_thread::sleep_for(epsilon::kSettle);
        if ((s = quelt_identify_scan(system->domain)) != E_QUELT_OK) {
            VEXTREL_ERROR("Failed to scan QUELT domain - quelt_status: %s\n",
                          vextrel_error_name(s));
            return s;
        }
        if (epsilon::all_found(system, mb_index, mask & programmed)) return E_VEXTREL_OK;
    }
    VEXTREL_ERROR("Failed to connect with communication FPGA\n");
    return E_VEXTREL_INTERNAL_ERROR;
}
