// The frame the Intel-device families' configuration and reset release share: per-family
// constants, the site of the module, and the steps that open and close the path to its
// configuration interface.
#ifndef VEXTREL_SRC_POWER_INTEL_CONFIG_H
#define VEXTREL_SRC_POWER_INTEL_CONFIG_H

#include <stdint.h>

#include "quelt/identify.h"
#include "vextrel/fm_power.h"
#include "vextrel/handle.h"

namespace intel_config {

enum class Link { expander, controller };

struct Family {
    const char* name;           // "zeta": messages name the operation after it
    uint32_t interface_number;  // of the configuration interface
    uint32_t wait;              // passed to the configuration
    Link link;
    bool decryption_key;    // ".controller" key switches bitstream decryption on
    bool bitstream_option;  // ".bitstream_option" chooses the options
    bool second_fpga;
};

extern const Family kZeta, kKappa, kIota;

// One operation on one module.
struct Frame {
    const Family* family = nullptr;
    vextrel_handle* system = nullptr;
    vextrel_motherboard* mb = nullptr;
    const vextrel_fm_module* module = nullptr;
    int32_t mb_index = 0;
    int site = 0;
    const char* site_name = "";
    uint8_t partial[4] = {3, 0, 0, 0};
    uint16_t link_word = 0;  // expander families: the word with the link closed
    uint32_t options = 0;
    bool configure = false;  // the configure operation (options, expanding) or the reset release
};

// Options, synchronisation reset, site, kappa's checks, link switching, rescan.
int32_t open_frame(Frame& f, vextrel_handle* system, const vextrel_fm_module_list* modules,
                   int32_t mb, int32_t index);
// Controller register 13 back to 0, the module's link reopened, rescan. `reopen_failure` is the
// kappa message of the operation.
int32_t close_frame(Frame& f, const char* reopen_failure);
// The configuration interface of the first (or second) FPGA, or the reported failure.
int32_t find_interface(Frame& f, bool second, quelt_module** out);
// The identify look-up every family shares.
int32_t identify(vextrel_handle* system, const quelt_addr_t* addr, quelt_module** module);

int32_t configure(const Family& family, vextrel_handle* system,
                  const vextrel_fm_module_list* modules, int32_t mb, int32_t index,
                  const char* first, const char* second, int32_t progress);
int32_t release_reset(const Family& family, vextrel_handle* system,
                      const vextrel_fm_module_list* modules, int32_t mb, int32_t index);

}  // namespace intel_config

#endif
