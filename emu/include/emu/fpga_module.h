// FPGA modules in the sites of a motherboard: the identification PROM, the GPIO expanders whose
// power-good and status inputs follow the enables that feed them, the temperature (and voltage)
// monitor, the PMBus converters and, for the Intel families, the FM controller. Each family's
// wiring is a model of its own (emu/src/fpga_modules/).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emu/config_models.h"
#include "emu/i2c.h"
#include "emu/i2c_pmbus.h"
#include "emu/models.h"
#include "emu/tree.h"

namespace vemu {

// A PCA9535 register map whose input pins are computed when read: output pins read back what is
// driven, input pins what `inputs` says from the module's outputs.
class I2cFmExpander : public I2cDevice {
  public:
    using Inputs = std::function<uint16_t()>;
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) override;
    void set_inputs(Inputs inputs);
    uint16_t outputs();
    uint16_t direction();
    // Output bits as they were `delay` ago (a power-good input lags its enable by that much).
    uint16_t outputs_after(std::chrono::milliseconds delay);
    // Words the host wrote to the output register, in order.
    std::vector<uint16_t> output_writes();
    // The same words, each with its place in the order of the output writes of all expanders
    // of the process, so a test sees which pin changed before which supply enable.
    struct StampedWrite {
        uint64_t order;
        uint16_t word;
    };
    std::vector<StampedWrite> stamped_writes();

  private:
    uint16_t pins();  // lock held
    using Clock = std::chrono::steady_clock;
    // Recursive: an input may follow an output of the same expander.
    std::recursive_mutex mu_;
    uint16_t out_ = 0xFFFF, previous_ = 0xFFFF, polarity_ = 0, config_ = 0xFFFF;
    Clock::time_point changed_{};
    uint8_t pointer_ = 0;
    Inputs inputs_;
    std::vector<StampedWrite> writes_;
};

// The FM controller of the Intel families at 0x28: byte registers whose writes are recorded in
// the order of the module's events, a power sequence stepped by register 5, and a design that
// the site's SelectMAP interface loads (which starts the controller from its power-on registers:
// all 0 but register 7, the temperature watch, at 1).
class I2cFmController : public I2cByteRegisters {
  public:
    struct Event {
        enum class Kind { design_loaded, write, user_fpga_configured };
        uint64_t order;
        Kind kind;
        uint8_t reg = 0;    // write: the register; user_fpga_configured: the FPGA (0 or 1)
        uint8_t value = 0;  // write
    };
    static constexpr uint8_t kPowerGroup = 0x05;
    I2cFmController();
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    // A new design finished loading.
    void load_design();
    // The module's user FPGA `fpga` finished its configuration.
    void user_fpga_configured(uint8_t fpga);
    std::vector<Event> events();
    // Power groups on (0..3): each 1 written to register 5 switches the next group on, and once
    // all three are on, each switches the highest one off.
    int power_groups();

  private:
    void power_on();
    std::mutex events_mu_;
    std::vector<Event> events_;
    int groups_ = 0;
    bool rising_ = true;
};

// Faults a module can be given.
struct FmKnobs {
    std::optional<std::pair<uint8_t, unsigned>> never_good;  // converter address and page
    bool ext12_missing = false;                // the external 12 V input is absent (or below 10 V)
    bool ext12_too_high = false;               // the external 12 V input exceeds 14 V
    bool full_fan = false;                     // a fan the temperature monitor cannot drive
    std::chrono::milliseconds input_delay{0};  // power-good inputs lag their enables
};

// What a test may look at or steer; everything is shared with the I2C tree.
struct FpgaModule {
    std::string family;
    std::map<uint8_t, std::shared_ptr<I2cFmExpander>> expanders;
    std::map<uint8_t, std::shared_ptr<I2cPmbusDevice>> converters;
    // Converters the module switches on by itself (mu's and lambda's 0x40, 0x41, 0x45, 0x46):
    // the host reads them but never switches them.
    std::vector<uint8_t> self_switched;
    std::map<uint8_t, std::shared_ptr<I2cByteRegisters>> registers;  // monitors, controller
    // Intel families: the configuration interfaces of the first and (kappa) second FPGA.
    std::vector<std::shared_ptr<ConfigPortState>> config_ports;
    // Intel families: the FM controller (also registers[0x28]) and, once the module sits in a
    // motherboard's tree, the site's SelectMAP interface that loads its design.
    std::shared_ptr<I2cFmController> controller;
    std::shared_ptr<ConfigPortState> controller_port;
};

class MotherboardState;

// The configuration interface (type 12) of an Intel module's FPGA behind its site's port. It is
// reached only while the controller switches the site's link to the user FPGAs (register 13)
// and the module has closed its own link (and, for kappa's second FPGA, the controller expands
// the link to it); otherwise the router reports the port absent.
// `after` (when given) runs after each message the interface handled.
class SiteConfigIf : public Module {
  public:
    SiteConfigIf(std::function<bool()> reachable, FpgaConfIf port,
                 std::function<void()> after = {});
    std::unique_ptr<Module> clone() const override { return std::make_unique<SiteConfigIf>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    bool present() const { return reachable_(); }

  private:
    std::function<bool()> reachable_;
    FpgaConfIf port_;
    std::function<void()> after_;
};

// The port of each site's SelectMAP interface on the motherboard router (sites 0..3).
inline constexpr uint8_t kSiteSelectMapPort[4] = {5, 7, 6, 8};

// Puts the configuration interfaces of the Intel module `module` in `site` of motherboard
// `index` into `tree` (ports 1, 3, 2, 4 for sites 0..3; kappa's second FPGA at 15, 17, 16, 18),
// watching the board's controller registers in `board`. Other families have none. On boards
// other than SLT4-R3 the site's SelectMAP interface (ports 5, 7, 6, 8) becomes the one that
// loads the module's FM controller (`module.controller_port`).
void add_fpga_module_ports(Tree& tree, int index, int site, FpgaModule& module,
                           std::shared_ptr<MotherboardState> board);

// A module to place when a system is built.
struct FpgaModuleSpec {
    int motherboard = 0;  // 0-based
    int site = 0;         // 0..3: TA1/FA1, TC1/FB1, TA3/FA2, TC3/FB2
    std::string product;
    FmKnobs knobs;
};

// Site index of a site name ("ta1", "tc1", "ta3", "tc3", "fa1", "fb1", "fa2", "fb2"), or -1.
int fm_site_index(const std::string& name);

// Family names: "alpha", "beta", "gamma", "delta", "zeta", "eta", "iota", "kappa", "theta", "mu",
// "lambda"; the family of a product of the family table ("" when unknown).
std::string fm_family_of_product(const std::string& product);
// The first product of the family table in `family`.
std::string fm_product_of_family(const std::string& family);

// Adds the module of `product` to site `site` (0..3) of `i2c`: its PROM at {site, 0, 0x50} with
// the given over-temperature shutdown, the family's devices below {site, 0, 0}. Throws
// std::invalid_argument for a product of no known family.
FpgaModule add_fpga_module(I2cTree& i2c, int site, const std::string& product,
                           const FmKnobs& knobs = {}, uint8_t over_temperature = 85);

}  // namespace vemu
