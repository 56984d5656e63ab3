// Configuration of the communication FPGA of an SLT4-R3 module site, after which the site's
// SelectMAP port reaches the user FPGA behind it.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "motherboard/epsilon_sites.h"
#include "quelt/msg.h"
#include "quelt/selectmapif.h"
#include "vextrel/config.h"
#include "vextrel/epsilon.h"

namespace {

// One module site. It holds the connector number callers pass, its name for messages, the
// SelectMAP port looked up after each scan, the site's bit in the switch word, and the motherboard
// member that keeps the site's SelectMAP module.
struct Site {
    uint32_t connector;
    const char* name;
    uint8_t port;
    unsigned bit;
    quelt_module* vextrel_motherboard::*field;
};

// The switch bits do not follow table order: FB1 uses bit 2 and FA2 uses bit 1.
constexpr Site kSites[] = {
    {EPSILON_SITE_FA1, "FA1", VEXTREL_PORT_SMAP_TA1, 0, &vextrel_motherboard::smap_ta1},
    {EPSILON_SITE_FB1, "FB1", VEXTREL_PORT_SMAP_TC1, 2, &vextrel_motherboard::smap_tc1},
    {EPSILON_SITE_FA2, "FA2", VEXTREL_PORT_SMAP_TA3, 1, &vextrel_motherboard::smap_ta3},
    {EPSILON_SITE_FB2, "FB2", VEXTREL_PORT_SMAP_TC3, 3, &vextrel_motherboard::smap_tc3},
};

// Wait after pointing a port at its communication FPGA, before the domain is rescanned.
constexpr auto kSwitchSettle = std::chrono::seconds(1);

// Returns null for a connector that is not in kSites; the caller turns that into
// E_VEXTREL_INTERNAL_ERROR.
const Site* site_of(uint32_t connector) {
    for (const Site& s : kSites)
        if (s.connector == connector) return &s;
    return nullptr;
}

// Reads the switch word (and the programming status, which only has to answer).
int32_t read_switch(quelt_module* ctrl, uint16_t* sw) {
    int32_t s = ctrlfpga::read_reg(ctrl, epsilon::kRegSelectMapSwitch, sw);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to read QUELT switch status: %s\n", vextrel_error_name(s));
        return s;
    }
    uint16_t programmed = 0;
    if ((s = ctrlfpga::read_reg(ctrl, epsilon::kRegProgrammed, &programmed)) != E_QUELT_OK)
        VEXTREL_ERROR("Failed to read Prog done status: %s\n", vextrel_error_name(s));
    return s;
}

// Points the site's port at its communication FPGA when it reaches the user FPGA now.
int32_t select_communication_fpga(vextrel_handle* h, quelt_module* ctrl, uint16_t* sw,
                                  const Site& site) {
    // A clear bit means the port already reaches the communication FPGA, so nothing is written and
    // no scan runs. Otherwise the bit is cleared in *sw itself, for example 0x000F with bit 2
    // becomes 0x000B, and the caller later sets it again from that word.
    if (!(*sw & (1u << site.bit))) return E_VEXTREL_OK;
    VEXTREL_INFO("QUELT communication enabled -> Switching to SelectMAP %x", *sw);
    *sw = static_cast<uint16_t>(*sw & ~(1u << site.bit));
    VEXTREL_INFO(" -> %x\n", *sw);
    int32_t s = ctrlfpga::write_reg(ctrl, epsilon::kRegSelectMapSwitch, *sw);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to set QUELT mux to SelectMAP (Communication FPGA): %s\n",
                      vextrel_error_name(s));
        return s;
    }
    // The scan's status becomes the result. The caller looks the site's module up again after this
    // rescan.
    std::this_thread::sleep_for(kSwitchSettle);
    if ((s = quelt_identify_scan(h->domain)) != E_QUELT_OK)
        VEXTREL_ERROR("Failed to scan QUELT domain - quelt_status: %s\n", vextrel_error_name(s));
    return s;
}

// The bitstream must be a supported revision unless revisions are ignored.
int32_t check_bitstream(const char* path) {
    uint32_t crc = 0;
    int32_t s = epsilon::bitstream_crc(path, &crc);
    // A CRC failure returns its own status, and an accepted CRC returns E_VEXTREL_OK. Only an
    // unaccepted CRC goes on to the messages below.
    if (s != E_VEXTREL_OK || epsilon::bitstream_accepted(crc)) return s;
    VEXTREL_ERROR(
        "The communication FPGA has unsupported HDL revisions which is not supported by this "
        "software\n");
    VEXTREL_ERROR("  revision of com FPGA : 0x%08x\n", crc);
    // With the ignore-revisions environment setting, an unsupported bitstream is still loaded
    // after the error lines.
    return vextrel_env_is_set(VEXTREL_ENV_IGNORE_REVISIONS) ? E_VEXTREL_OK
                                                            : E_VEXTREL_INVALID_VERSION;
}

// `polls` starts at EPSILON_COM_FPGA_POLLS and is passed by pointer to the configure call.
int32_t load(quelt_module* smap, const char* path) {
    VEXTREL_INFO(" Programming Communication FPGA on QUELT address %s with id 0x%08x \n",
                 quelt_addr_to_string(smap->address), smap->id);
    uint32_t polls = EPSILON_COM_FPGA_POLLS;
    int32_t s = quelt_selectmapif_configure_fpga(smap, path, &polls, nullptr);
    if (s != E_QUELT_OK)
        VEXTREL_ERROR("Failed to program Communication FPGA - quelt_status: %s\n",
                      vextrel_error_name(s));
    return s;
}

}  // namespace

// The steps run in this order: read the switch, map the connector to a site, point its port at the
// communication FPGA, find its SelectMAP module, check the bitstream, load it, switch the port
// back to the user FPGA, and find the module again. Any failure returns at once, which can leave
// the port on the communication FPGA.
extern "C" int32_t epsilon_com_fpga_configure(vextrel_handle* system, uint32_t connector,
                                              int32_t mb_index, const char* path) {
    if (!ctrlfpga::mb_in_range(system, mb_index) || !path) return E_VEXTREL_WRONG_PARAMETER;
    vextrel_motherboard& mb = system->mb[mb_index];
    uint16_t sw = 0;
    int32_t s = read_switch(mb.ctrl, &sw);
    if (s != E_QUELT_OK) return s;
    const Site* site = site_of(connector);
    if (!site) {
        VEXTREL_CRITICAL("Invalid prompath???\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  "Communication FPGA connector %d on MB %d will be programmed. "
                  "com_enable_selectmap= 0x%x bitmask= 0x%x \n",
                  connector, mb_index, sw, 1u << site->bit);
    if ((s = select_communication_fpga(system, mb.ctrl, &sw, *site)) != E_QUELT_OK) return s;
    // The found module is stored in the site's motherboard member, which load then uses.
    if ((s = epsilon::find_port_module(system, mb_index, site->port, &(mb.*site->field))) !=
        E_QUELT_OK) {
        VEXTREL_ERROR("Failed to find QUELT select map module for FPGA %s on motherboard %d: %s\n",
                      site->name, mb_index, vextrel_error_name(s));
        return s;
    }
    if ((s = check_bitstream(path)) != E_VEXTREL_OK) return s;
    if ((s = load(mb.*site->field, path)) != E_QUELT_OK) return s;
    sw = static_cast<uint16_t>(sw | (1u << site->bit));
    // Every bit set in the low byte, not only this site's, is passed as the mask.
    // epsilon_switch_selectmap therefore toggles each of those sites off and back on.
    if ((s = epsilon_switch_selectmap(system, mb_index, sw & 0xFF)) != E_VEXTREL_OK) return s;
    // The module is looked up again because the switch rescanned the domain; the new pointer
    // replaces the one used for loading.
    if ((s = epsilon::find_port_module(system, mb_index, site->port, &(mb.*site->field))) !=
        E_QUELT_OK) {
        quelt_addr_t addr[QUELT_ADDR_SIZE];
        vextrel_mb_module_addr(mb_index, site->port, addr);
        VEXTREL_ERROR("Failed to identify select map module at address %s: %s\n",
                      quelt_addr_to_string(addr), vextrel_error_name(s));
        return s;
    }
    return E_VEXTREL_OK;
}
