// The crosspoint switches of second-generation motherboards that route generator references,
// clocks and syncs: one device at partial address (1, bus), device address 0x2C + device.
#ifndef VEXTREL_SRC_CLOCK_CROSSBAR_H
#define VEXTREL_SRC_CLOCK_CROSSBAR_H

#include <stdint.h>

#include "vextrel/handle.h"

namespace clockmgmt {

enum : uint8_t {
    kBusReference = 4,
    kBusClockLow = 5,
    kBusClockHigh = 6,
    kBusSyncLow = 7,
    kBusSyncHigh = 8
};

// Routes `input` (0..7) to `output` (0..7) of switch `device` on `bus`
// (i2c_sn65lvcp408_set_output_channel). The caller holds the resource lock.
int32_t crossbar_set(vextrel_handle* h, int32_t mb, uint8_t bus, uint8_t device, uint8_t input,
                     uint8_t output);
// The input routed to `output` (i2c_sn65lvcp408_get_output_channel); 0 in simulation.
int32_t crossbar_get(vextrel_handle* h, int32_t mb, uint8_t bus, uint8_t device, uint8_t output,
                     uint8_t* input);

// Waits `ms` milliseconds through the domain's backend.
void wait_ms(vextrel_handle* h, uint32_t ms);

}  // namespace clockmgmt

#endif
