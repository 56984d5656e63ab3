// How a family's module is wired, as data the module builder turns into devices: which input
// follows which enable, which inputs come from the module's surroundings, which converters exist
// and which outputs they hold from their own memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vemu {

// An input bit of one expander that follows an output bit (of it or another expander).
struct Follow {
    uint8_t dev;
    uint16_t input;
    uint8_t source_dev;
    uint16_t source;
    bool invert = false;
};

// Inputs from outside the module's own outputs.
enum class Surround { fan_simple, ext12_within_limit, ext12_present };
struct External {
    uint8_t dev;
    uint16_t input;
    Surround what;
};

struct Converter {
    uint8_t address;
    unsigned pages = 1;
    std::vector<std::pair<unsigned, double>> stored;  // page, volts held in the device's memory
    bool hardware_switched = false;  // on from the start (sequenced by the module itself)
};

struct FmWiring {
    std::vector<uint8_t> expanders;
    std::vector<Follow> follows;
    std::vector<External> externals;
    std::vector<Converter> converters;
    std::vector<uint8_t> registers;  // byte-register devices: monitors
    bool fm_controller = false;      // the FM controller of the Intel families at 0x28
};

// The four PVIO converter outputs every family has (two converters of two pages).
inline void add_pvio_converters(FmWiring& w) {
    w.converters.push_back({0x43, 2, {}, false});
    w.converters.push_back({0x44, 2, {}, false});
}

// The layout most XILINX families share: power-good inputs 0..3 of expander 0x20 follow its
// enables 8..11; bit 4 tells the fan type; PVIO run bits on 0x21; PVIO and core converters.
FmWiring classic_wiring();
// The Intel layout of zeta and iota: inputs on 0x20, supplies on 0x22, PVIO on 0x23, the FM
// controller at 0x28; PVIO, core and transceiver converters.
FmWiring intel_wiring();

FmWiring alpha_wiring();
FmWiring beta_wiring();
FmWiring gamma_wiring();
FmWiring delta_wiring();
FmWiring zeta_wiring();
FmWiring eta_wiring();
FmWiring iota_wiring();
FmWiring kappa_wiring();
FmWiring theta_wiring();
FmWiring mu_wiring();
FmWiring lambda_wiring();

}  // namespace vemu
