// The values a module's settings take, shared by the configuration analysis (which refuses
// others) and the power sequences (which drive a value's position in its list onto the module's
// pins). Each list ends with a null.
#ifndef VEXTREL_SRC_POWER_FM_SETTING_VALUES_H
#define VEXTREL_SRC_POWER_FM_SETTING_VALUES_H

namespace fm_power {

inline constexpr const char* kBootModes[] = {"JTAG", "SPI-FLASH", "SD-CARD", nullptr};
inline constexpr const char* kUsbModes[] = {"HOST", "OTG", "DEVICE", nullptr};
inline constexpr const char* kUsbIds[] = {"UNUSED", "A/B-CABLE-DETECT", nullptr};
inline constexpr const char* kResetSwitches[] = {"SWITCH", "ACTIVE", nullptr};
inline constexpr const char* kGeth2[] = {"GND", "LED0", "VCC_MIO1", nullptr};
inline constexpr const char* kGeth3[] = {"GND", "LED0", "LED1", "VCC_MIO1", nullptr};
// Lane n of the processor's transceivers goes to one of two module transceivers.
inline constexpr const char* kLanes[4][3] = {{"vextrel_mgt_03", "vextrel_mgt_07", nullptr},
                                             {"vextrel_mgt_02", "vextrel_mgt_06", nullptr},
                                             {"vextrel_mgt_01", "vextrel_mgt_05", nullptr},
                                             {"vextrel_mgt_00", "vextrel_mgt_04", nullptr}};
// The level the PUDC_B pin is strapped to: GND keeps the I/O pull-ups on during configuration.
inline constexpr const char* kPudcB[] = {"GND", "VCC", nullptr};
// The transceiver supply of the Intel families: iota's (family 512) and zeta's choices.
inline constexpr const char* kGxbIota[] = {"P1V0", "P0V9", nullptr};
inline constexpr const char* kGxbZeta[] = {"P1V0", "P1V1", nullptr};
// Where an I/O tile of an Intel device is served from, in either case.
inline constexpr const char* kTileIo[] = {"onboard", "extern", "ONBOARD", "EXTERN", nullptr};
inline constexpr const char* kBitstreamOptions[] = {"compressed", "uncompressed", "encrypted",
                                                    nullptr};
// Per connector of an Intel module: the reference voltage's source and the calibration resistor
// of the on-chip termination.
inline constexpr const char* kVrefSources[] = {"FM", "EB", nullptr};
inline constexpr const char* kOctResistors[] = {"100R", "240R", nullptr};

}  // namespace fm_power

#endif
