// The FM controller of the Intel-device families (the "A7" at 0x28 of the module's bus): the
// registers through which the host hands it its switches and the module's settings, and the
// settings each family delivers there.
#ifndef VEXTREL_SRC_POWER_FM_CONTROLLER_MAP_H
#define VEXTREL_SRC_POWER_FM_CONTROLLER_MAP_H

#include "power/families/fm_family.h"

namespace fm_power {

// Byte registers of the controller. A loaded design starts with all of them 0 except
// kCtrlTemperature, which starts at 1.
enum : uint8_t {
    kCtrlJtag = 0x02,         // 1: the controller's JTAG chain on the debug header
    kCtrlLedTest = 0x03,      // 1: every LED of the module lit
    kCtrlLink = 0x04,         // the module's own link (254 closed, 1 open)
    kCtrlPowerGroup = 0x05,   // each 1 written takes the next power group on or off
    kCtrlUart = 0x06,         // 1: the controller's UART on the module's USB port
    kCtrlTemperature = 0x07,  // 1: the controller watches the FPGA's own temperature sensor
    kCtrlDecryption = 0x08,   // 1: the controller hands the bitstream key to the FPGA
    kCtrlTileIo = 0x10,       // tile_io; tile<n>_io at kCtrlTileIo + n (0 onboard, 1 extern)
    kCtrlOct = 0x20,          // + connector row: oct_resistor_<connector> (0 100R, 1 240R)
    kCtrlVref = 0x40,         // + connector row: vref_source_<connector> (0 FM, 1 EB)
};

// The settings every Intel family hands to its controller: vref_source_ and oct_resistor_ of
// each connector of the family's bits (registers by the connector's row in the connector table,
// vextrel/fm_connectors.h), with `key_setting` "controller" (bitstream decryption), and
// "tile_io", or with `tiles` the keys "tile1_io" ... "tile<tiles>_io".
void add_controller_settings(Family& f, int tiles, bool key_setting);

}  // namespace fm_power

#endif
