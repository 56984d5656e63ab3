// Family eta: a processor part (boot mode, reset routing, PUDC_B strap and the routing of its four
// transceiver lanes driven from the module's settings before any supply is on; reset release),
// two PMBus VCCINT supplies besides the PMBus IO (PVIO) supplies, the in-system programming of
// those converters before any of them is switched on, and a voltage monitor.
#include "power/families/fm_family.h"
#include "power/families/fm_setting_values.h"

namespace fm_power {
namespace {

// add_processor gives the settings both processor families have: "boot_mode" on expander 0x20,
// "ps_npor" and "ps_nsrst" on the settings expander 0x22. eta's own pins on 0x22; a lane pin set
// routes the lane to the second transceiver of its list.
enum : uint16_t {
    kPinLane0 = 0x0004,
    kPinLane1 = 0x0008,
    kPinLane2 = 0x0010,
    kPinLane3 = 0x0020,
    kPinPudcB = 0x0040,  // GND 0, VCC 1
};

// The second VCCINT supply, that of the processor part, after the shared layout's rails.
constexpr int8_t kRailVccintPs = kClassicRails;

Family make_eta() {
    Family f = classic_family("eta", "ETA", 64);
    // VCCINT of the logic is the shared layout's core converter (0x30), set by speed grade; the
    // processor part's VCCINT runs at the voltage its converter holds.
    f.rails.push_back({"VCCINT_PS", 0x31, -1, "  setup VCCINT PS PSU at address 0x%02x\n",
                       "VCCINT PS PSU initialization failed: %s\n", false});
    add_processor(f);
    f.settings.push_back({"ps_mgt_lane_0", kLanes[0], {kSettingsExpander, kPinLane0}});
    f.settings.push_back({"ps_mgt_lane_1", kLanes[1], {kSettingsExpander, kPinLane1}});
    f.settings.push_back({"ps_mgt_lane_2", kLanes[2], {kSettingsExpander, kPinLane2}});
    f.settings.push_back({"ps_mgt_lane_3", kLanes[3], {kSettingsExpander, kPinLane3}});
    f.settings.push_back({"pudc_b", kPudcB, {kSettingsExpander, kPinPudcB}});
    // LIBVEXTREL_ETA_PMBUS_FILE covers both VCCINT converters and the two PVIO converters.
    f.pmbus_file_devices = {0x30, 0x31, 0x43, 0x44};
    f.pmbus_file_env = "LIBVEXTREL_ETA_PMBUS_FILE";
    f.steps = two_stage_steps(true, "  Enable CORE PSU\n", "  Enable IO PSU\n",
                              {step(Op::pmbus_file)}, {with_rails(Op::rails_on, {kRailVccintPs})});
    return f;
}

}  // namespace

const Family& eta_family() {
    static const Family f = make_eta();
    return f;
}

}  // namespace fm_power
