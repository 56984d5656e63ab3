// Whole emulated systems: motherboards, management controllers, PROMs, lock and user design.
#include <cstring>
#include <stdexcept>

#include "emu/clock_models.h"
#include "emu/i2c_temp16.h"
#include "emu/status_motion.h"
#include "emu/system.h"
#include "vextrel/idprom.h"

namespace vemu {

// MbVariant::general and any value not listed here both give "SLT4".
const char* motherboard_prom_name(MbVariant variant) {
    switch (variant) {
        case MbVariant::slt1:
            return "SLT1";
        case MbVariant::slt4_r3:
            return "SLT4-R3";
        case MbVariant::general:
            break;
    }
    return "SLT4";
}

// The record is zeroed first, and each strncpy copies at most size-1 bytes, so every text field
// stays NUL-terminated. The CRC is computed only after all fields are set. A record that fails to
// encode is a logic error here, not an input error.
std::vector<uint8_t> prom_image(uint8_t board_type, const std::string& name,
                                const std::string& serial) {
    idprom r;
    std::memset(&r, 0, sizeof r);
    r.struct_size = 200;
    r.prom_version = 5;
    r.board_type = board_type;
    std::strncpy(r.vendor, "vextrel", sizeof r.vendor - 1);
    std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
    std::strncpy(r.serial_no, serial.c_str(), sizeof r.serial_no - 1);
    r.revision_major = 1;
    r.crc = idprom_crc(&r);
    std::vector<uint8_t> image(IDPROM_IMAGE_SIZE);
    if (idprom_encode(&r, image.data()) != 0) throw std::logic_error("PROM image does not encode");
    return image;
}

namespace {
// The SelectMAP configuration ports of the FPGA sites (TA1, TA3, TC1, TC3 at 5..8; SLT1 boards
// have TA1 only; SLT4-R3 boards reach their sites through communication FPGAs).
void add_selectmap_ports(Tree& tree, int index, MbVariant variant, System& system) {
    // The counts are 1 port for slt1, 0 for slt4_r3 and 4 otherwise, at ports 5, 6, 7 and 8. The
    // states are appended board by board, so board b's port p sits at index b*ports+p in
    // system.selectmap; build_system relies on this order.
    int ports = variant == MbVariant::slt1 ? 1 : variant == MbVariant::slt4_r3 ? 0 : 4;
    for (int p = 0; p < ports; ++p) {
        auto port = std::make_unique<SelectMapPort>();
        system.selectmap.push_back(port->state());
        tree.add(mb_addr(index, static_cast<uint8_t>(5 + p)), std::move(port));
    }
}
// The motherboard bus devices of an SLT4-R3 board: temperature sensors, expanders, the two
// voltage monitors the open programs, all reading nominal values unless `motion` moves the
// sensors, and the crosspoint switches.
void add_r3_board_devices(I2cTree& i2c, std::shared_ptr<StatusMotion> motion) {
    // Each monitor starts with channels 1..4 at 2048.
    auto monitor_a = std::make_shared<I2cAdc>(), monitor_b = std::make_shared<I2cAdc>();
    for (unsigned c = 1; c <= 4; ++c) {
        monitor_a->set_channel(c, 2048);
        monitor_b->set_channel(c, 2048);
    }
    auto fpga_temp = std::make_shared<I2cTempSensor>(35);
    auto clock_temp = std::make_shared<I2cTemp16Sensor>(30);
    std::shared_ptr<I2cDevice> devices[4] = {fpga_temp, clock_temp, monitor_a, monitor_b};
    // With motion, each sensor is wrapped in a MovingDevice whose callback sets a new reading
    // through the StatusMotion. The shared doubles stay alive with the callbacks and give walk the
    // same variable on every call, beside the nominal value.
    if (motion) {
        auto fpga = std::make_shared<double>(35), clock = std::make_shared<double>(30);
        devices[0] = std::make_shared<MovingDevice>(
            fpga_temp, [=] { fpga_temp->set_celsius(motion->walk(*fpga, 35)); });
        devices[1] = std::make_shared<MovingDevice>(
            clock_temp, [=] { clock_temp->set_celsius(motion->walk(*clock, 30)); });
        for (int m = 0; m < 2; ++m) {
            auto adc = m == 0 ? monitor_a : monitor_b;
            devices[2 + m] = std::make_shared<MovingDevice>(adc, [=] {
                for (unsigned c = 1; c <= 4; ++c) adc->set_channel(c, motion->wobble());
            });
        }
    }
    // Everything is on bus 4: the two temperature sensors at 0x18 and 0x19, the monitors at 0x21
    // and 0x22, and three PCA9535 expanders at 0x20, 0x23 and 0x24, each with its own start value.
    i2c.add({4, 0x18}, devices[0])
        .add({4, 0x19}, devices[1])
        .add({4, 0x20}, std::make_shared<I2cPca9535>(0, 0x0005))
        .add({4, 0x21}, devices[2])
        .add({4, 0x22}, devices[3])
        .add({4, 0x23}, std::make_shared<I2cPca9535>(0, 0xFFFE))
        .add({4, 0x24}, std::make_shared<I2cPca9535>(0, 0x7FFF));
    // The crosspoint switches at 0x2C..0x2F of buses 4..8 belong to the board's clock chain,
    // which routes the clocks through them (motherboard_tree.cpp).
}

// The chain's cables and generators as the options describe them.
std::shared_ptr<ClockChain> clock_chain(const SystemOptions& options) {
    // Link i of the chain gets cable_delay_ns[i]. An unsettled link keeps the cable it already
    // has, with only the unsettled flag set.
    auto chain = std::make_shared<ClockChain>(options.cable_seed);
    for (size_t i = 0; i < options.cable_delay_ns.size(); ++i)
        chain->set_cable(static_cast<int>(i), {options.cable_delay_ns[i], false});
    for (int link : options.unsettled_cables) {
        Cable c = chain->cable(link);
        c.unsettled = true;
        chain->set_cable(link, c);
    }
    return chain;
}
}  // namespace

// Boards are added first, so modules, extension boards, the lock and the user design can all refer
// to them. One clock chain is shared by every board, and never_locks is set for each board index.
// Each board's PROM gets the serial "MB-" with its 1-based number, and the R3 status motion of
// board n is seeded with status_seed+n, so boards move apart. Module and extension-board specs
// that name a board outside 0..motherboards-1 throw std::invalid_argument.
System build_system(Tree& tree, const SystemOptions& options) {
    System system;
    MotherboardOptions board = options.board;
    if (!board.clock_chain) board.clock_chain = clock_chain(options);
    system.boards = add_motherboard_chain(tree, options.motherboards, board);
    for (int n = 0; n < options.motherboards; ++n)
        board.clock_chain->set_never_locks(n, options.never_locks);
    for (int n = 0; n < options.motherboards; ++n) {
        const auto& board = system.boards[static_cast<size_t>(n)];
        board->i2c->add_prom(kMotherboardPromPath,
                             prom_image(0, motherboard_prom_name(options.board.variant),
                                        "MB-" + std::to_string(n + 1)));
        board->firmware->set_revision(options.firmware_revision);
        system.i2c.push_back(board->i2c);
        add_selectmap_ports(tree, n, options.board.variant, system);
        if (options.board.variant == MbVariant::slt4_r3) {
            add_r3_board_devices(*board->i2c,
                                 options.status_motion
                                     ? std::make_shared<StatusMotion>(options.status_seed + n)
                                     : nullptr);
            board->comm_fpgas = add_comm_fpga_sites(tree, n);
            system.comm_fpgas.push_back(board->comm_fpgas);
        }
    }
    for (const FpgaModuleSpec& m : options.fpga_modules) {
        if (m.motherboard < 0 || m.motherboard >= options.motherboards)
            throw std::invalid_argument("FPGA module on a motherboard that does not exist");
        const auto& board = system.boards[static_cast<size_t>(m.motherboard)];
        system.fpga_modules.push_back(add_fpga_module(*board->i2c, m.site, m.product, m.knobs));
        FpgaModule& added = system.fpga_modules.back();
        add_fpga_module_ports(tree, m.motherboard, m.site, added, board);
        // An Intel module's FM controller is what its site's SelectMAP interface loads now.
        if (added.controller_port) {
            // The number of SelectMAP ports per board comes from how many add_selectmap_ports
            // made. For slt4_r3 it is 0, so no entry is replaced. With 4 ports, a module on board
            // 1 whose site maps to port 6 replaces index 1*4+1=5.
            const size_t ports =
                system.selectmap.size() / static_cast<size_t>(options.motherboards);
            const size_t port = static_cast<size_t>(kSiteSelectMapPort[m.site & 3] - 5);
            if (port < ports)
                system.selectmap[static_cast<size_t>(m.motherboard) * ports + port] =
                    added.controller_port;
        }
    }
    for (const XBoardSpec& x : options.x_boards) {
        if (x.motherboard < 0 || x.motherboard >= options.motherboards)
            throw std::invalid_argument("extension board on a motherboard that does not exist");
        add_xboard(*system.boards[static_cast<size_t>(x.motherboard)]->i2c, x);
    }
    // The lock goes at kLockAddr. The user design needs a router at {1} first, because add
    // requires a router at the parent address.
    if (options.lock) {
        auto lock = std::make_unique<LockModule>();
        system.lock = lock->state();
        tree.add(kLockAddr, std::move(lock));
    }
    if (options.user_design) {
        tree.add_router({1});
        tree.add({1, 0}, std::make_unique<UserDesign>(options.user));
    }
    return system;
}

// Builds with the default options, keeps the tree and drops the System handles.
Tree default_system() {
    Tree tree;
    build_system(tree);
    return tree;
}

}  // namespace vemu
