// Board families as data: the expanders, converters and steps of each family's power-up and
// power-good check, run by one sequence engine (fm_sequence.cpp).
#ifndef VEXTREL_SRC_POWER_FM_FAMILY_H
#define VEXTREL_SRC_POWER_FM_FAMILY_H

#include <stdint.h>

#include <utility>
#include <vector>

#include "vextrel/fm_power.h"

namespace fm_power {

constexpr int kMaxExpanders = 5;
constexpr uint8_t kTempMonitor = 0x2F;
constexpr uint8_t kTempAlgorithm = 0x23;  // temperature monitor: algorithm select
constexpr uint8_t kVoltageMonitor = 0x2E;
constexpr uint8_t kController = 0x28;      // the FM controller of the Intel families
constexpr uint8_t kClockGenerator = 0x6A;  // theta's Si5332
// Every family powers its modules only behind a controller FPGA above this revision.
constexpr uint32_t kMinCtrlRev = 911;

struct Expander {
    uint8_t address;
    uint16_t direction;  // 1 = input
    uint16_t initial;    // output word at the start of every power-up
};

// One bit of one expander (expander -1: none).
struct Bit {
    int8_t expander = -1;
    uint16_t mask = 0;
};

// A PMBus converter output.
struct Rail {
    const char* name;  // as the power-good check names it; null for rails only checked
    uint8_t address;
    int8_t page;          // -1: a single-output converter, no PAGE
    const char* setup;    // debug line with the address, or null for rails only checked
    const char* failure;  // "... initialization failed: %s\n"
    bool checked_only;    // sequenced by the module itself: read, shown, never judged
};

// The converter output and the two run bits of one PVIO supply.
struct PvioSupply {
    int8_t rail;  // index into Family::rails
    Bit internal_run;
    Bit external_run;
};

// One expander change of a GPIO step, announced by its line.
struct Change {
    const char* line;
    int8_t expander;
    uint16_t set;
    uint16_t clear;
};

enum class Op : uint8_t {
    gpio,         // apply the changes, then write the words as numbered step
    check_12v,    // external 12 V inputs decide the second power path
    temperature,  // temperature monitor set to the shutdown temperature
    voltage_monitor,
    wait_input,  // an input reaches its state within 2 s
    sleep,
    skip_pmbus,          // LIBVEXTREL_<F>_SKIP_PMBUS_PSU ends the power-up with success
    pmbus_file,          // LIBVEXTREL_<F>_PMBUS_FILE programs the converters
    core_voltage,        // core converter by speed grade
    rails_on,            // OPERATION on for the listed rails
    pvio,                // PVIO converters per connector
    family_hook,         // a step only this family has
    converter_settings,  // settings that choose a converter's voltage, before it is switched on
    device_write,        // one byte to a register of an I2C device of the module
};

enum class Hook : uint8_t { none, module_settings, controller, clock_generator };

struct Step {
    Op op;
    int number = 0;               // gpio: step number; sleep: milliseconds
    int8_t only = -1;             // gpio: write this expander alone
    std::vector<Change> changes;  // gpio
    bool pvio_masks = false;      // gpio: OR the PVIO run masks in before writing
    Bit input;                    // wait_input
    bool want_set = true;         // wait_input
    const char* failure = nullptr;
    std::vector<int8_t> rails;  // rails_on, core_voltage (first)
    Hook hook = Hook::none;
    const char* line = nullptr;  // device_write: debug line with device, register and value
    uint8_t device = 0;          // device_write
    uint8_t reg = 0;
    uint8_t value = 0;
};

// Builders of steps, so each family lists its steps as calls.
inline Step step(Op op) {
    Step s;
    s.op = op;
    return s;
}
inline Step gpio(int number, int8_t only, std::vector<Change> changes, bool pvio_masks = false) {
    Step s = step(Op::gpio);
    s.number = number;
    s.only = only;
    s.changes = std::move(changes);
    s.pvio_masks = pvio_masks;
    return s;
}
inline Step sleep_step(int ms) {
    Step s = step(Op::sleep);
    s.number = ms;
    return s;
}
inline Step wait(Bit input, bool want_set, const char* failure) {
    Step s = step(Op::wait_input);
    s.input = input;
    s.want_set = want_set;
    s.failure = failure;
    return s;
}
inline Step with_rails(Op op, std::vector<int8_t> rails) {
    Step s = step(op);
    s.rails = std::move(rails);
    return s;
}
inline Step hook(Hook h) {
    Step s = step(Op::family_hook);
    s.hook = h;
    return s;
}
// Writes `value` to register `reg` of `device`, announced by `line` (device, register, value);
// `failure` takes the status name.
inline Step device_write(uint8_t device, uint8_t reg, uint8_t value, const char* line,
                         const char* failure) {
    Step s = step(Op::device_write);
    s.device = device;
    s.reg = reg;
    s.value = value;
    s.line = line;
    s.failure = failure;
    return s;
}

// A setting of the module's configuration section that the power-up acts on. An enum setting
// (`values` given) drives the position of its value in `values` onto the pins of `pins`, lowest
// pin first; an integer setting (no `values`, 0 to `maximum`) is written to register `reg` of
// the I2C device `device`. A setting that is absent leaves the pins at the first value and the
// register at its power-on value; a value that is not allowed fails the power-up before any
// supply is switched on. A setting of `pairs` is a list of (register, value) pairs, each 0 to
// `maximum`, written in list order to `device`; absent, the device keeps what it holds.
//
// An enum setting without pins but with a `device` writes its value's code (`codes`, else its
// position) to register `reg` of that device; one with `rails` sets those converters to
// `volts` of its value before they are switched on; one with neither is only checked. A
// `presence` setting is a text key whose presence alone writes 1 to `reg` of `device`.
struct Setting {
    const char* member;  // key under the module's section, e.g. "usb_mode"
    const char* const* values = nullptr;
    Bit pins;
    const char* announce = nullptr;  // INFO line with the value driven, or null
    int32_t maximum = 0;
    uint8_t device = 0;
    uint8_t reg = 0;
    bool pairs = false;
    const uint8_t* codes = nullptr;  // register code of each value (null: its position)
    std::vector<int8_t> rails = {};  // converters whose voltage the value chooses
    const double* volts = nullptr;   // the voltage of each value
    bool presence = false;
};

// A switch of the FM controller set by the variable LIBVEXTREL_<family>_<env>: `value` to its
// register `reg`, announced by a WARNING that names the variable.
struct ControllerSwitch {
    const char* env;  // "CTRL_JTAG"
    uint8_t reg;
    uint8_t value;
};

// An input that must read 1 after the power-up.
struct PowerGood {
    Bit bit;
    const char* name;
};

struct Family {
    const char* name;      // "mu": messages and the function names of its operations
    const char* env_name;  // "MU": LIBVEXTREL_<env>_... switches
    int32_t bits;          // family bits of its module products: which connectors it has
    // The setting that switches the over-temperature shutdown off, for the one family that
    // has such a setting; null for the others.
    const char* shutdown_switch;
    std::vector<Expander> expanders;
    std::vector<Rail> rails;
    std::vector<PvioSupply> pvio;
    double core_volts_grade3;  // core voltage for speed grade "3", else core_volts
    double core_volts;
    Bit fan_detect;      // reads 0 for a fan the temperature monitor cannot drive
    Bit ext12_limit_ok;  // check_12v inputs
    Bit ext12_present;
    Bit second_path_ext;  // set when the external 12 V feeds the second power path
    std::vector<Step> steps;
    std::vector<PowerGood> power_good;
    Bit ps_reset_release;           // processor families: set to release the processor reset
    std::vector<Setting> settings;  // in the order the power-up reads them
    std::vector<uint8_t> pmbus_file_devices;  // converters an in-system programming file covers
    std::vector<int32_t> pvio_millivolts;     // PVIO voltages the converters take (mV)
    // The family's own names of the variables its skip_pmbus and pmbus_file steps read; null:
    // LIBVEXTREL_<env_name>_SKIP_PMBUS_PSU and LIBVEXTREL_<env_name>_PMBUS_FILE.
    const char* skip_pmbus_env = nullptr;
    const char* pmbus_file_env = nullptr;
    std::vector<ControllerSwitch> controller_switches;  // families with an FM controller
};

// PVIO voltages of most families.
inline const std::vector<int32_t> kPvioMillivolts = {1000, 1100, 1200, 1250, 1350, 1500, 1800};

// The layout most XILINX families share: expander 0x20 with the power-good inputs in its low
// byte and the supply enables in its high byte, expander 0x21 with the PVIO run bits, the four
// PVIO converters and the core converter. `name`, `env` and `bits` as in Family.
Family classic_family(const char* name, const char* env, int32_t bits);

// The two-stage sequence of alpha, beta and eta on the shared layout: I2C and auxiliary supply,
// monitors, `before_core`, core voltage and `after_core`, then the supplies except the I/O
// voltage announced by `core_line`, the PVIO converters, and the I/O supplies announced by
// `io_line`. With `settings` the module's pin settings are driven first, while every supply is
// still off.
std::vector<Step> two_stage_steps(bool settings, const char* core_line, const char* io_line,
                                  std::vector<Step> before_core = {},
                                  std::vector<Step> after_core = {});
// The processor part of beta and eta: the reset release and boot mode pins of the shared layout,
// the settings expander at 0x22 (all outputs) and the reset routing settings on it.
void add_processor(Family& f);
// Index of the processor settings expander that add_processor adds.
constexpr int8_t kSettingsExpander = 2;
constexpr uint8_t kSettingsAddress = 0x22;
// Pins of the settings expander that both processor families use the same way.
enum : uint16_t { kPinPsNpor = 0x0001, kPinPsNsrst = 0x0002 };

// Bits of the shared layout.
enum : uint16_t {
    kPgCore = 0x0001,
    kPgAux = 0x0002,
    kPgIo = 0x0004,
    kPgMgt = 0x0008,
    kFanSimple = 0x0010,
    kEnCore = 0x0100,
    kEnAux = 0x0200,
    kEnIo = 0x0400,
    kEnMgt = 0x0800,
    kEnI2c = 0x1000,
    kPsReset = 0x2000,
    kBoot0 = 0x4000,
    kBoot1 = 0x8000
};
// Rails of the shared layout, in Family::rails order.
enum : int8_t { kRailTa1, kRailTa2, kRailTb1, kRailTb2, kRailCore, kClassicRails };

// The family of a dispatcher code, or null.
const Family* family_of_code(int32_t code);

// The family tables, one unit each.
const Family& alpha_family();
const Family& beta_family();
const Family& gamma_family();
const Family& delta_family();
const Family& zeta_family();
const Family& eta_family();
const Family& iota_family();
const Family& kappa_family();
const Family& theta_family();
const Family& mu_family();
const Family& lambda_family();

}  // namespace fm_power

#endif
