// Opening and closing the path from the motherboard to an Intel module's configuration
// interface.
#include <cstring>
#include <string>

#include "core/log_macros.h"
#include "power/intel_config.h"
#include "quelt/regif.h"
#include "quelt/status.h"
#include "system/open_steps.h"
#include "vextrel/config.h"
#include "vextrel/constants.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/epsilon.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace intel_config {

// Fields in order are name, interface_number, wait, link, decryption_key, bitstream_option and
// second_fpga. Of the three, kKappa alone reaches its module through the controller and has a
// second FPGA.
const Family kZeta = {"zeta", 1, 1000, Link::expander, true, false, false};
const Family kKappa = {"kappa", 1, 4000, Link::controller, true, false, true};
const Family kIota = {"iota", 2, 1000, Link::expander, false, true, false};

namespace {

// kExpander and kLinkBit serve expander-linked families, and kController with register
// kControllerLink serves controller-linked ones. kUserLinks is the controller FPGA register
// written 15 when the frame opens and 0 when it closes.
constexpr uint8_t kExpander = 0x22;
constexpr uint16_t kLinkBit = 0x1000;
constexpr uint8_t kController = 0x28;
constexpr uint8_t kControllerLink = 4;
constexpr uint16_t kUserLinks = 13;
// Ports of the configuration interfaces and expanding bits, by site.
constexpr uint8_t kFirstPort[4] = {1, 3, 2, 4};
// These tables are indexed by site (con / 4). Site 2 (con 8), for example, uses port 2 for the
// first FPGA, port 16 for the second and expanding bit 0x2.
constexpr uint8_t kSecondPort[4] = {15, 17, 16, 18};
constexpr uint16_t kExpandingBit[4] = {0x1, 0x4, 0x2, 0x8};

bool is_r3(const vextrel_motherboard* mb) {
    return mb->hw_rev == 0x8000 || mb->hw_rev == 0x800F || mb->hw_rev == 0x8001;
}

// Looks up "<config_path>.<member>". *present tells whether the setting exists at all, but the
// return is non-null only for a string setting, so a setting of another type gives present true
// and nullptr. A module without config_path gives false and nullptr.
const char* module_key(const Frame& f, const char* member, bool* present) {
    *present = false;
    if (!f.module->config_path) return nullptr;
    const std::string key = std::string(f.module->config_path) + "." + member;
    const config_setting_t* s = config_lookup(vextrel_config(f.system), key.c_str());
    *present = s != nullptr;
    return s && config_setting_type(s) == CONFIG_TYPE_STRING ? config_setting_get_string(s)
                                                             : nullptr;
}

// Families with a decryption key only OR in 0x8, and only when the controller key holds a string;
// they never read the bitstream option. For other families an absent option keeps options at 0,
// "compressed" sets 2, "encrypted" sets 4 and "uncompressed" leaves it unchanged. Any other value,
// or a non-string one, is a critical internal error.
int32_t choose_options(Frame& f) {
    bool present = false;
    if (f.family->decryption_key) {
        if (module_key(f, VEXTREL_MEMBER_CONTROLLER, &present)) {
            VEXTREL_INFO("Bitstream decryption support enabled.\n");
            f.options |= 0x8;
        }
        return E_VEXTREL_OK;
    }
    const char* option = module_key(f, VEXTREL_MEMBER_BITSTREAM_OPTION, &present);
    if (!present) return E_VEXTREL_OK;
    const std::string key =
        std::string(f.module->config_path) + "." VEXTREL_MEMBER_BITSTREAM_OPTION;
    if (option && std::strcmp(option, "compressed") == 0) {
        f.options = 2;
    } else if (option && std::strcmp(option, "encrypted") == 0) {
        f.options = 4;
    } else if (!option || std::strcmp(option, "uncompressed") != 0) {
        VEXTREL_CRITICAL("Unknown Bitstream Option: %s\n", key.c_str());
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

// The expanding register of the controller FPGA, by board.
int32_t expanding_register(const Frame& f, uint16_t* reg) {
    // The is_r3 test comes first. The other branches choose by plain revision number: register 15
    // for 13 to 15, and register 10 for 3 and below, 8 and 9. Any other revision has no register
    // and is refused.
    const uint32_t rev = f.mb->hw_rev;
    if (is_r3(f.mb) || rev == 13 || rev == 14 || rev == 15) {
        *reg = 15;
    } else if (rev <= 3 || rev == 8 || rev == 9) {
        *reg = 10;
    } else {
        VEXTREL_ERROR("QUELT expander enable failed. Not recognized Motherboard version\n");
        return E_VEXTREL_UNKNOWN_MOTHERBOARD_TYPE;
    }
    return E_VEXTREL_OK;
}

// Checks that need no hardware: the site, and the sites where kappa's second FPGA has no path.
int32_t check_site(Frame& f, uint16_t* expanding) {
    // The site also becomes partial[1]. The expanding register and the position check apply only
    // to controller-linked families during configure. For all other cases *expanding stays 0 and
    // open_frame skips enable_expanding. Where is_r3 is false, sites 2 and 3 are refused.
    const uint32_t con = f.module->con;
    if (con != 0 && con != 4 && con != 8 && con != 12) {
        VEXTREL_CRITICAL("Invalid prompath???\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    f.site = static_cast<int>(con / 4);
    f.site_name = vextrel_site_name_for_rev(f.mb->hw_rev, static_cast<int32_t>(con));
    f.partial[1] = static_cast<uint8_t>(f.site);
    if (f.family->link != Link::controller || !f.configure) return E_VEXTREL_OK;
    const int32_t s = expanding_register(f, expanding);
    if (s != E_VEXTREL_OK) return s;
    if (!is_r3(f.mb) && f.site >= 2) {
        VEXTREL_ERROR("The FPGA module %s is not supported at position %s of this motherboard\n",
                      f.module->product ? f.module->product : "", f.site_name);
        return E_VEXTREL_NO_PRIVILEGS;
    }
    return E_VEXTREL_OK;
}

// Controller-linked families write 254 to controller register kControllerLink. Expander-linked
// ones read the expander's inputs, clear kLinkBit and write the word back as outputs. close_frame
// restores that cleared link_word with the bit set, so it relies on this step having run.
int32_t close_module_link(Frame& f) {
    if (f.family->link == Link::controller) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "  writing to gpio expander A7 (0x%02x): reg: 0x%.2X: 0x%.2X\n", kController,
                      kControllerLink, 254);
        const int32_t s = i2c_reg_write8(f.mb, f.partial, kController, kControllerLink, 254);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to disable quelt communication: %s\n", vextrel_error_name(s));
        }
        return s;
    }
    int32_t s = pca9535_read_inputs(f.mb, f.partial, kExpander, &f.link_word);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to read GPIO's (3): %s\n", vextrel_error_name(s));
        return s;
    }
    f.link_word = static_cast<uint16_t>(f.link_word & ~kLinkBit);
    s = pca9535_write_outputs(f.mb, f.partial, kExpander, f.link_word);
    if (s != E_VEXTREL_OK) VEXTREL_ERROR("Failed to enable PSUs: %s\n", vextrel_error_name(s));
    return s;
}

// The quelt status is returned as the int32_t result; failure is the printf format of the message
// and receives the status name.
int32_t write_user_links(Frame& f, uint16_t value, const char* failure) {
    const quelt_status s = quelt_regif_write_16(f.mb->ctrl, kUserLinks, 1, &value);
    if (s != E_QUELT_OK) VEXTREL_ERROR(failure, quelt_status_name(s));
    return s;
}

// This is a read-modify-write: only the site's expanding bit is ORed in, so bits already set for
// other sites remain.
int32_t enable_expanding(Frame& f, uint16_t reg) {
    uint16_t value = 0;
    quelt_status s = quelt_regif_read_16(f.mb->ctrl, reg, 1, &value);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to read QUELT expanding status: %s\n", quelt_status_name(s));
        return s;
    }
    value = static_cast<uint16_t>(value | kExpandingBit[f.site]);
    s = quelt_regif_write_16(f.mb->ctrl, reg, 1, &value);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to enable QUELT expanding: %s\n", quelt_status_name(s));
        return s;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  enabling QUELT expanding (0x%02x) \n", value);
    return E_VEXTREL_OK;
}

int32_t rescan(Frame& f) {
    const quelt_status s = quelt_identify_scan(f.system->domain);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to scan QUELT domain - quelt_status: %s\n", quelt_status_name(s));
    }
    return s;
}

// mb is checked against mb_count and index against the list count before any pointer into either
// array is taken.
int32_t find_module(Frame& f, const vextrel_fm_module_list* modules, int32_t mb, int32_t index) {
    if (!f.system || mb < 0 || mb >= f.system->mb_count || !modules || index < 0 ||
        index >= modules->count) {
        return E_VEXTREL_WRONG_PARAMETER;
    }
    f.mb_index = mb;
    f.mb = &f.system->mb[mb];
    f.module = &modules->modules[index];
    return E_VEXTREL_OK;
}

}  // namespace

int32_t open_frame(Frame& f, vextrel_handle* system, const vextrel_fm_module_list* modules,
                   int32_t mb, int32_t index) {
    f.system = system;
    int32_t s = find_module(f, modules, mb, index);
    // Options are chosen only for configure; release_reset keeps options at 0.
    if (s == E_VEXTREL_OK && f.configure) s = choose_options(f);
    // The site checks come before the first hardware access, so a refused module is left alone.
    uint16_t expanding = 0;
    if (s == E_VEXTREL_OK) s = check_site(f, &expanding);
    if (s != E_VEXTREL_OK) return s;
    // The sync event is the first hardware step; if it fails, the call returns before the module's
    // link is touched.
    s = vextrel_acm_sync_event(system, mb, 0, 2);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to deactivate reset for sync_%d on motherboard_%d: %s\n", 0, mb + 1,
                      vextrel_error_name(s));
        return s;
    }
    s = close_module_link(f);
    if (s == E_VEXTREL_OK)
        s = write_user_links(f, 15, "Failed to switch selectMAP to user QUEL: %s\n");
    if (s == E_VEXTREL_OK && expanding) s = enable_expanding(f, expanding);
    // Where is_r3 holds, the selectMAP switch through epsilon follows with the same value 15.
    if (s == E_VEXTREL_OK && is_r3(f.mb)) s = epsilon_switch_selectmap(system, mb, 15);
    // The domain is rescanned only after every switch has succeeded, and before find_interface
    // looks up an interface.
    return s == E_VEXTREL_OK ? rescan(f) : s;
}

int32_t close_frame(Frame& f, const char* reopen_failure) {
    // Steps run in the reverse of open_frame: user links back to 0, then the module's link
    // reopened (controller register set to 1, or link_word with kLinkBit set), then a rescan. A
    // failure at the first step returns before the link is touched.
    int32_t s = write_user_links(f, 0, "Failed to switch from user QUEL to selectMAP: %s\n");
    if (s != E_VEXTREL_OK) return s;
    if (f.family->link == Link::controller) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "  writing to gpio expander A7 (0x%02x): reg 0x%.2X: 0x%.2X\n", kController,
                      kControllerLink, 1);
        s = i2c_reg_write8(f.mb, f.partial, kController, kControllerLink, 1);
        if (s != E_VEXTREL_OK) VEXTREL_ERROR(reopen_failure, vextrel_error_name(s));
    } else {
        s = pca9535_write_outputs(f.mb, f.partial, kExpander,
                                  static_cast<uint16_t>(f.link_word | kLinkBit));
        if (s != E_VEXTREL_OK) VEXTREL_ERROR("Failed to enable PSUs: %s\n", vextrel_error_name(s));
    }
    return s == E_VEXTREL_OK ? rescan(f) : s;
}

int32_t identify(vextrel_handle* system, const quelt_addr_t* addr, quelt_module** module) {
    // A null system, address or out-pointer is refused before the look-up.
    if (!system || !addr || !module) return E_VEXTREL_WRONG_PARAMETER;
    return vextrel::identify_module(system, addr, module);
}

int32_t find_interface(Frame& f, bool second, quelt_module** out) {
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    // The second FPGA on site 1 (con 4), for example, is looked up at port 17 of motherboard
    // mb_index.
    vextrel_mb_module_addr(f.mb_index, (second ? kSecondPort : kFirstPort)[f.site], addr);
    const int32_t s = identify(f.system, addr, out);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR(
            "Failed to find QUELT config interface module for FPGA %s on motherboard %d: "
            "%s\n",
            f.site_name, f.mb_index, vextrel_error_name(s));
    }
    return s;
}

}  // namespace intel_config
