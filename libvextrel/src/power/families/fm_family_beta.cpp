// Family beta: a processor part whose boot mode, reset routing, USB and Ethernet straps come from
// the module's settings and are driven before any supply is on; supplies in two stages; the
// processor reset is released by the bring-up after the configuration.
#include "power/families/fm_family.h"
#include "power/families/fm_setting_values.h"

namespace fm_power {
namespace {

// add_processor gives the settings both processor families have: "boot_mode" on expander 0x20,
// "ps_npor" and "ps_nsrst" on the settings expander 0x22. beta's own pins on 0x22:
enum : uint16_t {
    kPinUsbMode = 0x000C,  // HOST 0, OTG 1, DEVICE 2
    kPinUsbId = 0x0010,    // UNUSED 0, A/B-CABLE-DETECT 1
    kPinGeth2 = 0x0060,    // GND 0, LED0 1, VCC_MIO1 2
    kPinGeth3 = 0x0180,    // GND 0, LED0 1, LED1 2, VCC_MIO1 3
};

Family make_beta() {
    Family f = classic_family("beta", "BETA", 2 | 4);
    add_processor(f);
    f.settings.push_back({"usb_mode", kUsbModes, {kSettingsExpander, kPinUsbMode}});
    f.settings.push_back({"usb_id", kUsbIds, {kSettingsExpander, kPinUsbId}});
    f.settings.push_back({"geth_config2", kGeth2, {kSettingsExpander, kPinGeth2}});
    f.settings.push_back({"geth_config3", kGeth3, {kSettingsExpander, kPinGeth3}});
    f.steps = two_stage_steps(true, "  Enable CORE PSU\n", "  Enable IO PSU\n");
    return f;
}

}  // namespace

const Family& beta_family() {
    static const Family f = make_beta();
    return f;
}

}  // namespace fm_power
