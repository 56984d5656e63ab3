// Configuration and reset release of the Intel-device families' user FPGAs, and their public
// entry points.
#include <cstring>
#include <string>

#include "core/log_macros.h"
#include "power/intel_config.h"
#include "quelt/fpga_conf_if.h"
#include "quelt/msg.h"
#include "quelt/selectmapif.h"
#include "quelt/status.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/intel_config.h"

namespace intel_config {
namespace {

// The zeta products whose configuration must end in 24 zero bytes.
constexpr const char* kZeroPadded[] = {"FM-F1", "FM-F2", "FM-F3", "FM-F4"};

bool zero_padded(const char* product) {
    for (const char* p : kZeroPadded) {
        // A null product never matches.
        if (product && std::strcmp(product, p) == 0) return true;
    }
    return false;
}

// Only the three file-related statuses add a second line that names the file; any other status
// adds nothing.
void report_failure(int32_t s, const char* file) {
    switch (s) {
        case E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE:
            VEXTREL_ERROR("  Unsupported file '%s' for intel fpgas\n", file);
            break;
        case E_QUELT_FPGA_CONF_IF_NO_SUCH_FILE:
            VEXTREL_ERROR("  Failed to open file '%s'\n", file);
            break;
        case E_QUELT_FPGA_CONF_IF_FILE:
            VEXTREL_ERROR("  Failed to read file '%s'\n", file);
            break;
        default:
            break;
    }
}

// Loads one bitstream through the first or second FPGA's configuration interface. The zero-padding
// bit 0x1 goes into a local copy, so f.options stays as choose_options left it for a following
// load.
int32_t load(Frame& f, bool second, const char* file, int32_t progress) {
    quelt_module* module = nullptr;
    int32_t s = find_interface(f, second, &module);
    if (s != E_VEXTREL_OK) return s;
    uint32_t options = f.options;
    if (f.family == &kZeta && zero_padded(f.module->product)) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "For device %s zeros padding will be enabled \n",
                      f.module->product);
        options |= 0x1;
    }
    vextrel_prompath path{f.mb_index, f.module->con, 0};
    const std::string position = vextrel_prompath_to_text(f.system, &path);
    VEXTREL_INFO(
        "    loading bitstream \"%s\" into FPGA <%s> ... on QUELT address %s with id "
        "0x%08x please wait\n",
        file, position.c_str(), quelt_addr_to_string(module->address), module->id);
    // The configure call takes wait by pointer, so the family's constant value is copied first.
    uint32_t wait = f.family->wait;
    // A nonzero progress passes quelt_progress_bar as the callback; zero passes none.
    s = quelt_fpga_conf_if_configure_fpga(module, file, &wait,
                                          progress ? quelt_progress_bar : nullptr,
                                          f.family->interface_number, options);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Programming FPGA on site <%s> failed: %s\n", position.c_str(),
                      quelt_status_name(s));
        report_failure(s, file);
    }
    return s;
}

// Builds the printf format handed to close_frame. kKappa with "configure_user_fpga", for example,
// gives "kappa_configure_user_fpga: Failed to enable quelt communication: %s\n". close_frame uses
// it only for controller-linked families.
std::string operation(const Family& family, const char* what) {
    return std::string(family.name) + "_" + what + ": Failed to enable quelt communication: %s\n";
}

}  // namespace

int32_t configure(const Family& family, vextrel_handle* system,
                  const vextrel_fm_module_list* modules, int32_t mb, int32_t index,
                  const char* first, const char* second, int32_t progress) {
    Frame f;
    f.family = &family;
    f.configure = true;
    int32_t s = open_frame(f, system, modules, mb, index);
    // Single-FPGA families always load the first file. kKappa loads each FPGA only when that
    // FPGA's file is given, so with both files null it only opens and closes the frame.
    if (s == E_VEXTREL_OK && (first || !family.second_fpga)) s = load(f, false, first, progress);
    if (s == E_VEXTREL_OK && family.second_fpga && second) s = load(f, true, second, progress);
    // A failed open or load returns without calling close_frame.
    if (s != E_VEXTREL_OK) return s;
    // The temporary string lives until close_frame returns, so its c_str stays valid for the whole
    // call.
    return close_frame(f, operation(family, "configure_user_fpga").c_str());
}

int32_t release_reset(const Family& family, vextrel_handle* system,
                      const vextrel_fm_module_list* modules, int32_t mb, int32_t index) {
    Frame f;
    f.family = &family;
    // Reset release keeps configure false, so open_frame chooses no options and skips expanding
    // and the position refusal. Only the first FPGA's interface is released, for kKappa too.
    int32_t s = open_frame(f, system, modules, mb, index);
    quelt_module* module = nullptr;
    if (s == E_VEXTREL_OK) s = find_interface(f, false, &module);
    if (s != E_VEXTREL_OK) return s;
    s = quelt_fpga_conf_if_release_reset(module, family.interface_number);
    if (s != E_QUELT_OK) {
        vextrel_prompath path{f.mb_index, f.module->con, 0};
        VEXTREL_ERROR("Release FPGA config reset on site <%s> failed: %s\n",
                      vextrel_prompath_to_text(system, &path), quelt_status_name(s));
        return s;
    }
    return close_frame(f, operation(family, "release_fpga_reset").c_str());
}

}  // namespace intel_config

extern "C" {

int32_t zeta_configure_user_fpga(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                 int32_t mb, int32_t index, const char* bitstream,
                                 int32_t progress) {
    // The public entries differ only in the family constant; single-FPGA families pass nullptr as
    // the second file.
    return intel_config::configure(intel_config::kZeta, system, modules, mb, index, bitstream,
                                   nullptr, progress);
}

int32_t iota_configure_user_fpga(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                 int32_t mb, int32_t index, const char* bitstream,
                                 int32_t progress) {
    return intel_config::configure(intel_config::kIota, system, modules, mb, index, bitstream,
                                   nullptr, progress);
}

int32_t kappa_configure_user_fpga(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                  int32_t mb, int32_t index, const char* bitstream_first,
                                  const char* bitstream_second, int32_t progress) {
    return intel_config::configure(intel_config::kKappa, system, modules, mb, index,
                                   bitstream_first, bitstream_second, progress);
}

int32_t zeta_release_fpga_reset(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                int32_t mb, int32_t index) {
    return intel_config::release_reset(intel_config::kZeta, system, modules, mb, index);
}

int32_t kappa_release_fpga_reset(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                 int32_t mb, int32_t index) {
    return intel_config::release_reset(intel_config::kKappa, system, modules, mb, index);
}

int32_t iota_release_fpga_reset(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                int32_t mb, int32_t index) {
    return intel_config::release_reset(intel_config::kIota, system, modules, mb, index);
}

int32_t zeta_identify_quelt_module(vextrel_handle* system, const quelt_addr_t* addr,
                                   quelt_module** module) {
    // All three identify entries share one look-up, and the family plays no part in it.
    return intel_config::identify(system, addr, module);
}

int32_t kappa_identify_quelt_module(vextrel_handle* system, const quelt_addr_t* addr,
                                    quelt_module** module) {
    return intel_config::identify(system, addr, module);
}

int32_t iota_identify_quelt_module(vextrel_handle* system, const quelt_addr_t* addr,
                                   quelt_module** module) {
    return intel_config::identify(system, addr, module);
}
}
