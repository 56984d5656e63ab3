// Family mu: two expanders, PMBus converters for the core, transceiver, 1.8 V, HBM and the four
// PVIO supplies, and a temperature monitor.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

// Positions in f.rails below, in the same order: kTa1 is 0 (PVIO_TA1) through kMgtAvtt at 12
// (P1V2_MGT at 0x35). The pvio entries and with_rails steps name rails only by these numbers, so a
// rail added or moved must be matched here.
enum : int8_t {
    kTa1,
    kTa2,
    kTb1,
    kTb2,
    kP1v8,
    kHbm,
    // The four kCheck rails are the unnamed entries whose last field is true; the power-good check
    // reads and dumps them but never counts them as failed.
    kCheck41,
    kCheck40,
    kCheck45,
    kCheck46,
    kCore,
    kMgtAvcc,
    kMgtAvtt
};

// Built once into mu_family's static. Lambda starts from a copy of this result and edits it, so a
// change here also reaches lambda unless lambda overrides that field.
Family make_mu() {
    Family f;
    f.name = "mu";
    f.env_name = "MU";
    f.bits = 16;
    f.shutdown_switch = nullptr;
    // Expander 0 is at I2C address 0x20 and expander 1 at 0x25. The second word is the direction
    // word, which lambda replaces for expander 1. Bits elsewhere are (expander index, mask) pairs
    // into this list.
    f.expanders = {{0x20, 0x031F, 0x0020}, {0x25, 0x4F04, 0x0001}};
    // Each rail is name, PMBus address, page, setup and failure formats, and a checked-only flag.
    // Two outputs of one converter differ by page, for example 0x43 page 1 for TA1 and page 0 for
    // TA2. Page -1 marks no page and is printed as page 0 in the status dump.
    f.rails = {
        {"PVIO_TA1", 0x43, 1, nullptr, nullptr, false},
        {"PVIO_TA2", 0x43, 0, nullptr, nullptr, false},
        {"PVIO_TB1", 0x44, 1, nullptr, nullptr, false},
        {"PVIO_TB2", 0x44, 0, nullptr, nullptr, false},
        {"P1V8", 0x42, 0, "  setup P1V8 PSU at address 0x%02x\n",
         "P1V8 PSU initialization failed: %s\n", false},
        {"P1V2_HBM", 0x42, 1, "  setup P1V2 HBM PSU at address 0x%02x\n",
         "P1V2 HBM PSU initialization failed: %s\n", false},
        {nullptr, 0x41, 0, nullptr, nullptr, true},
        {nullptr, 0x40, 0, nullptr, nullptr, true},
        {nullptr, 0x45, 0, nullptr, nullptr, true},
        {nullptr, 0x46, 0, nullptr, nullptr, true},
        {"Core Voltage", 0x30, -1, "  setup Core PSU at address 0x%02x\n",
         "Core PSU (0x%02x) initialization failed: %s\n", false},
        {"P0V9_MGT", 0x33, -1, "  setup MGTAVCC P0V9 PSU at address 0x%02x\n",
         "MGTAVCC PSU initialization failed: %s\n", false},
        {"P1V2_MGT", 0x35, -1, "  setup MGTAVTT P1V2 PSU at address 0x%02x\n",
         "MGTAVTT PSU initialization failed: %s\n", false},
    };
    // Each PVIO supply names its rail by index plus two (expander, mask) bits. The power-good
    // check counts such a rail as switched on only while its internal-run bit is set.
    f.pvio = {{kTa1, {1, 0x0010}, {1, 0x2000}},
              {kTa2, {1, 0x0008}, {1, 0x1000}},
              {kTb1, {0, 0x0040}, {0, 0x0080}},
              {kTb2, {1, 0x0040}, {1, 0x8000}}};
    f.core_volts_grade3 = 0.90;
    f.core_volts = 0.85;
    f.fan_detect = {0, 0x0008};
    f.ext12_limit_ok = {1, 0x0400};
    f.ext12_present = {1, 0x0800};
    f.second_path_ext = {0, 0x0400};
    // Seven addresses are listed for the PMBus file step; the core and transceiver converters at
    // 0x30, 0x33 and 0x35 are not among them.
    f.pmbus_file_devices = {0x43, 0x44, 0x41, 0x40, 0x42, 0x45, 0x46};
    // Steps run in list order. Converters are programmed only after I2C is enabled and the PMBus
    // skip and file steps have run, and their enable pins are driven only after the core and rail
    // voltages are set.
    f.steps = {
        step(Op::check_12v),
        gpio(1, -1, {{"  Enable second power path\n", 0, 0x8000, 0}}),
        step(Op::temperature),
        wait(Bit{0, 0x0010}, true, "P5V0 PSU was not properly powered up!\n"),
        wait(Bit{1, 0x0004}, false, "P12V0_XPWR1 was not properly powered enabled!\n"),
        sleep_step(100),
        gpio(2, 1, {{"  Enable I2C\n", 1, 0x0020, 0}}),
        step(Op::skip_pmbus),
        step(Op::pmbus_file),
        sleep_step(500),
        with_rails(Op::core_voltage, {kCore}),
        with_rails(Op::rails_on, {kMgtAvcc, kMgtAvtt, kP1v8, kHbm}),
        step(Op::pvio),
        gpio(3, -1,
             {{"  Enable 2.5V PSU\n", 1, 0x0002, 0},
              {"  Enable CORE PSU\n", 0, 0x0800, 0},
              {"  Enable MGTAVCC PSU\n", 0, 0x1000, 0}}),
        gpio(4, -1,
             {{"  Enable 1.8V PSU\n", 0, 0x4000, 0}, {"  Enable MGTAVTT PSU\n", 0, 0x2000, 0}}),
        gpio(5, -1,
             {{"  Enable 1.8V MGT PSU\n", 1, 0, 0x0001}, {"  Enable 1.2V PSU\n", 1, 0x0080, 0}},
             true),
    };
    // P5V0 uses expander 0 mask 0x0010, the same bit the earlier wait step requires. check_inputs
    // fails on the first of these two that is not set.
    f.power_good = {{{0, 0x0010}, "P5V0"}, {{1, 0x0200}, "P2V5"}};
    return f;
}

}  // namespace

// Built on the first call and returned by reference after that; C++ initialises a function-local
// static once, even when first calls overlap.
const Family& mu_family() {
    static const Family f = make_mu();
    return f;
}

}  // namespace fm_power
