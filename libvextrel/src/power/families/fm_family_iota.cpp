// Family iota (Arria 10, family bit 512), its row line by line:
// - FM controller switches as for zeta (LIBVEXTREL_IOTA_CTRL_BITFILE, LIBVEXTREL_IOTA_CTRL_JTAG,
//   LIBVEXTREL_IOTA_CTRL_LED_TEST, LIBVEXTREL_IOTA_CTRL_UART): the Intel layout
//   (fm_family_intel.cpp);
// - LIBVEXTREL_IOTA_DISABLE_SHUTDOWN: the only setting that switches the over-temperature
//   shutdown off;
// - PMBus core (shared layout) and GXB converters; "gxb_supply_voltage" sets the GXB converter;
// - "bitstream_option": "encrypted" has the controller hand the key to the FPGA; the Intel
//   configuration takes its options from it (intel_config_frame.cpp);
// - LIBVEXTREL_IOTA_SKIP_PMBUS_PSU and LIBVEXTREL_IOTA_PMBUS_FILE: steps of the Intel layout.
#include "power/families/fm_controller_map.h"
#include "power/families/fm_family_intel.h"
#include "power/families/fm_setting_values.h"
#include "vextrel/config.h"

namespace fm_power {
namespace {

constexpr int8_t kGxb = kClassicRails;
constexpr double kGxbVolts[] = {1.0, 0.9};            // "P1V0", "P0V9"
constexpr uint8_t kDecryptionOfOption[] = {0, 0, 1};  // "compressed", "uncompressed", "encrypted"

Family make_iota() {
    Family f = intel_family("iota", "IOTA", 512,
                            {{"GXB", 0x31, -1, "  setup GXB PSU at address 0x%02x\n",
                              "GXB PSU initialization failed: %s\n", false}},
                            false);
    f.shutdown_switch = VEXTREL_ENV_IOTA_DISABLE_SHUTDOWN;
    Setting gxb{};
    gxb.member = VEXTREL_MEMBER_GXB_SUPPLY_VOLTAGE;
    gxb.values = kGxbIota;
    gxb.rails = {kGxb};
    gxb.volts = kGxbVolts;
    f.settings.push_back(gxb);
    // An encrypted bitstream needs the key the controller hands to the FPGA.
    Setting option{};
    option.member = VEXTREL_MEMBER_BITSTREAM_OPTION;
    option.values = kBitstreamOptions;
    option.device = kController;
    option.reg = kCtrlDecryption;
    option.codes = kDecryptionOfOption;
    f.settings.push_back(option);
    return f;
}

}  // namespace

const Family& iota_family() {
    static const Family f = make_iota();
    return f;
}

}  // namespace fm_power
