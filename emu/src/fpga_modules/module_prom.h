// The identification PROM of an emulated FPGA module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vemu {

// The PROM image of a module of `product` with the given over-temperature shutdown. It holds a
// voltage record (1200 ... 3300 mV, 1800 by default) for every connector the product's family
// has: in the FMv3 layout when all of them are numbered site connectors, in the FMv4 layout
// (numbered connectors without a kind in single records, the others in one group) when the
// family also has stacked or V2 connectors, which FMv3 cannot describe.
std::vector<uint8_t> module_prom(const std::string& product, uint8_t over_temperature);

}  // namespace vemu
