// Whole systems for the emulator: a chain of motherboards with their management controllers,
// identification PROMs and I2C trees, a hardware lock module and the user design that
// queltbasic_test drives. The vextrel_emu program serves default_system() unless a description
// file says otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emu/client_models.h"
#include "emu/comm_fpga.h"
#include "emu/config_models.h"
#include "emu/fpga_module.h"
#include "emu/i2c.h"
#include "emu/motherboard.h"
#include "emu/tree.h"
#include "emu/user_design.h"
#include "emu/xboard.h"

namespace vemu {

struct SystemOptions {
    int motherboards = 1;                     // 1..8, chained
    MotherboardOptions board;                 // every motherboard is like this one
    std::string firmware_revision = "2021A";  // the management controllers' revision text
    bool user_design = true;                  // at 01-00
    UserDesignOptions user;
    bool lock = true;  // a lock module at port 15 of motherboard 1
    std::vector<FpgaModuleSpec> fpga_modules;
    // Cables between the boards: delays in ns (link i joins boards i and i + 1; links not
    // listed draw theirs from `cable_seed`), links whose trip times never settle, and the
    // generators (bit per clock) that never lock on every board.
    std::vector<double> cable_delay_ns;
    uint32_t cable_seed = 1;
    std::vector<int> unsettled_cables;
    uint8_t never_locks = 0;
    // SLT4-R3 boards: temperatures drift and current measurements wobble, seeded per board with
    // status_seed + the board's index (emu/status_motion.h).
    bool status_motion = false;
    uint32_t status_seed = 1;
    // Extension boards and cables stacked on the modules.
    std::vector<XBoardSpec> x_boards;
};

// Where things sit, and handles for tests to watch and steer them.
struct System {
    std::vector<std::shared_ptr<MotherboardState>> boards;
    std::vector<std::shared_ptr<I2cTree>> i2c;
    std::shared_ptr<LockModule::State> lock;
    // The SelectMAP ports, board by board in port order.
    std::vector<std::shared_ptr<ConfigPortState>> selectmap;
    // SLT4-R3: the communication FPGAs of each board's sites.
    std::vector<std::shared_ptr<CommFpgaSites>> comm_fpgas;
    // The FPGA modules, in the order of SystemOptions::fpga_modules.
    std::vector<FpgaModule> fpga_modules;
};

// Hierarchical I2C path of each motherboard's own PROM, and the lock module's address.
inline const I2cPath kMotherboardPromPath = {4, 0x50};
inline const Addr kLockAddr = {15};

// The PROM name of a motherboard variant ("SLT4", "SLT1", "SLT4-R3").
const char* motherboard_prom_name(MbVariant variant);
// A 256-byte identification PROM image with a valid check word.
std::vector<uint8_t> prom_image(uint8_t board_type, const std::string& name,
                                const std::string& serial);

// Builds the system into `tree` (which it replaces from the root).
System build_system(Tree& tree, const SystemOptions& options = {});

// One first-generation general motherboard with its management controller, PROM and lock, and
// the user design at 01-00.
Tree default_system();

}  // namespace vemu
