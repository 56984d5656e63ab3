// The decoding of status records into a health reading, on hand-made records: what each rail
// state and sensor value becomes, which of them are problems, and the JSON of the reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "health/health_reading.h"
#include "vextrel/errors.h"

namespace {

// STATUS_WORD of a converter output: on and good, on and not good, off (and so not good).
constexpr uint16_t kGood = 0x0000, kNotGood = 0x0800, kOff = 0x0840, kHot = 0x0004;
// mu's converters in its rail order (address, page), and the P5V0 and P2V5 power-good inputs.
constexpr struct {
    // I2C address of the converter.
    uint8_t address;
    // Page 0 or 1, or -1 for the three converters at 0x30, 0x33 and 0x35.
    int8_t page;
} kMuRails[13] = {{0x43, 1}, {0x43, 0}, {0x44, 1}, {0x44, 0},  {0x42, 0},  {0x42, 1}, {0x41, 0},
                  {0x40, 0}, {0x45, 0}, {0x46, 0}, {0x30, -1}, {0x33, -1}, {0x35, -1}};
// Indexes into kMuRails: 0 is {0x43, 1}, reported as PVIO_TA1. 6 is {0x41, 0}, one of the
// module-sequenced rails. 10 is {0x30, -1}, reported as Core Voltage.
enum { kTa1 = 0, kCheck41 = 6, kCore = 10 };

vextrel_motherboard board(int32_t type, uint32_t hw_rev) {
    vextrel_motherboard mb{};
    mb.type = type;
    mb.hw_rev = hw_rev;
    mb.index = 0;
    // The JSON test shows a clock revision of all ones rendered as null.
    mb.clk01_rev = mb.clk23_rev = mb.clk45_rev = mb.clk67_rev = 0xFFFFFFFFu;
    return mb;
}

// A powered mu module in site TA1: every rail on and good, P5V0 and P2V5 good.
vextrel_fm_status powered_mu() {
    vextrel_fm_status s;
    // Zeroed so that fields the cases do not set, such as vout, decode as 0.
    std::memset(&s, 0, sizeof s);
    s.family = 16;
    s.expander_count = 2;
    s.expander_pins[0] = 0x0010;
    // Clearing pins[1] on a powered module gives the P2V5 failure case below.
    s.expander_pins[1] = 0x0200;
    s.temperature_shutdown = 85;
    s.rail_count = 13;
    for (int i = 0; i < 13; ++i) {
        s.rails[i].address = kMuRails[i].address;
        s.rails[i].page = kMuRails[i].page;
        s.rails[i].status_word = kGood;
    }
    return s;
}

vextrel_health reading_of(std::vector<health::Board> boards) {
    vextrel_health r;
    // A fixed time, so the JSON renders it as 1700000000.250.
    r.time = 1700000000.25;
    r.boards = std::move(boards);
    // The tests read r.problems only after finish has run on the reading.
    health::finish(r);
    return r;
}

TEST(HealthDecode, ModuleRailStatesAndTheProblemsTheyGive) {
    struct Case {
        const char* what;
        void (*change)(vextrel_fm_status&);
        bool powered;
        std::vector<std::string> problems;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"all good", [](vextrel_fm_status&) {}, true, {}, E_VEXTREL_OK},
        {"a switched rail on and not good",
         [](vextrel_fm_status& s) { s.rails[kTa1].status_word = kNotGood; },
         true,
         {"motherboard 0 site TA1 (mu): PVIO_TA1 power fail"},
         E_VEXTREL_POWER_FAIL},
        {"a switched rail off is not a failure",
         [](vextrel_fm_status& s) { s.rails[kTa1].status_word = kOff; },
         true,
         {},
         E_VEXTREL_OK},
        {"a rail the module sequences is not judged",
         [](vextrel_fm_status& s) { s.rails[kCheck41].status_word = kNotGood; },
         true,
         {},
         E_VEXTREL_OK},
        {"a hot converter",
         [](vextrel_fm_status& s) { s.rails[kCore].status_word = kHot; },
         true,
         {"motherboard 0 site TA1 (mu): Core Voltage over-temperature"},
         E_VEXTREL_VOLTAGE_OUT_OF_RANGE},
        {"a power-good input low on a powered module",
         [](vextrel_fm_status& s) { s.expander_pins[1] = 0; },
         true,
         {"motherboard 0 site TA1 (mu): P2V5 power fail"},
         E_VEXTREL_POWER_FAIL},
        {"an unpowered module: everything off, inputs low",
         [](vextrel_fm_status& s) {
             // kOff is kNotGood plus 0x0040. Bit 0x0800 is therefore set here too, yet this is not
             // reported as a failure.
             for (auto& r : s.rails) r.status_word = kOff;
             s.expander_pins[0] = s.expander_pins[1] = 0;
         },
         false,
         {},
         E_VEXTREL_OK},
    };
    const vextrel_motherboard mb = board(VEXTREL_MB_SLT4, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vextrel_fm_status s = powered_mu();
        c.change(s);
        // Connector 0 on an SLT4 is site TA1, as the expected problem text shows.
        vextrel_health r = reading_of({health::decode_module(mb, 0, s)});
        EXPECT_EQ(r.boards[0].powered, c.powered);
        EXPECT_EQ(r.problems, c.problems);
        EXPECT_EQ(vextrel_health_status(&r), c.status);
    }
}

TEST(HealthDecode, ModuleQuantitiesNamesAndSite) {
    vextrel_fm_status s = powered_mu();
    s.rails[kCore].vout = 0x0D99;                        // 0.85 V core command of speed grade 2
    s.rails[kCore].iout = static_cast<int16_t>(0xD3C0);  // LINEAR11: 0x3C0 * 2^-6 = 15 A
    const health::Board b = health::decode_module(board(VEXTREL_MB_SLT4_R3, 0x8000), 8, s);
    EXPECT_EQ(b.site, "FA2");
    EXPECT_EQ(b.family, "mu");
    EXPECT_EQ(b.revision[0], 85);
    // 13 rails with a voltage and a current each. Rail i sits at 2i and 2i + 1.
    ASSERT_EQ(b.quantities.size(), 26u);
    const health::Quantity& volts = b.quantities[2 * kCore];
    const health::Quantity& amps = b.quantities[2 * kCore + 1];
    EXPECT_EQ(volts.name, "Core Voltage");
    EXPECT_EQ(volts.kind, VEXTREL_HEALTH_VOLTAGE);
    EXPECT_NEAR(volts.value, 0.85, 0.001);
    EXPECT_EQ(amps.kind, VEXTREL_HEALTH_CURRENT);
    EXPECT_DOUBLE_EQ(amps.value, 15.0);
    // A rail without a name is labelled with its address and page.
    EXPECT_EQ(b.quantities[2 * kCheck41].name, "converter 0x41/0");
}

TEST(HealthDecode, MotherboardSensorsByGenerationAndTheirLimits) {
    vextrel_mb_status s{};
    // The unsigned field is read back as a signed value, so it decodes to -5.
    s.fpga_temperature = static_cast<uint32_t>(-5);
    s.clock_temperature = 90;
    // 2048 decodes as 0 A and 4095 as 38.731 A. The problem text rounds that to 38.7 A against a
    // 30 A limit.
    s.measurement[0] = vextrel_mb_status_measurement(4095);  // 38.731 A: full scale
    s.measurement[1] = vextrel_mb_status_measurement(2048);  // 0.0 A
    s.flags_a[0] = 1;
    s.flags_b[15] = 1;
    vextrel_health r =
        reading_of({health::decode_motherboard(board(VEXTREL_MB_SLT4_R3, 0x8000), s)});
    const health::Board& b = r.boards[0];
    ASSERT_EQ(b.quantities.size(), 10u);
    EXPECT_EQ(b.quantities[0].name, "FPGA temperature");
    EXPECT_EQ(b.quantities[0].value, -5.0);
    EXPECT_EQ(b.quantities[2].name, "current 0x21/2");
    EXPECT_NEAR(b.quantities[2].value, 38.731, 0.0005);
    EXPECT_EQ(b.quantities[3].value, 0.0);
    EXPECT_EQ(r.problems, (std::vector<std::string>{
                              "motherboard 0: clock network temperature 90 °C above its limit 85",
                              "motherboard 0: current 0x21/2 38.7 A above its limit 30"}));
    EXPECT_EQ(vextrel_health_status(&r), E_VEXTREL_VOLTAGE_OUT_OF_RANGE);
    // The flag groups are positions only: set, never trouble.
    int set = 0;
    for (const health::Flag& f : b.flags) {
        EXPECT_EQ(f.trouble, health::Trouble::none) << f.name;
        set += f.set;
    }
    // Exactly two flags were set: flags_a[0] and flags_b[15].
    EXPECT_EQ(set, 2);

    // An SLT1 and the first general boards have no sensors; an SLT1 four flags per group.
    const health::Board slt1 = health::decode_motherboard(board(VEXTREL_MB_SLT1, 13), s);
    EXPECT_TRUE(slt1.quantities.empty());
    // One flag, plus four from each of two groups on an SLT1, gives 13.
    EXPECT_EQ(slt1.flags.size(), 1u + 4u + 8u);
    EXPECT_TRUE(health::decode_motherboard(board(VEXTREL_MB_SLT4, 0), s).quantities.empty());
    // On an SLT4, hardware revision 0 gives no sensors and revision 5 gives two.
    EXPECT_EQ(health::decode_motherboard(board(VEXTREL_MB_SLT4, 5), s).quantities.size(), 2u);
}

TEST(HealthDecode, JsonOfAReadingAndItsBuffer) {
    vextrel_fm_status s = powered_mu();
    s.rails[kTa1].status_word = kNotGood;
    vextrel_mb_status m{};
    m.i2c_power = 1;
    m.fpga_temperature = 35;
    m.clock_temperature = 30;
    vextrel_motherboard mb = board(VEXTREL_MB_SLT4, 5);
    mb.ctrl_rev = 2330;
    vextrel_health r =
        reading_of({health::decode_motherboard(mb, m), health::decode_module(mb, 4, s)});
    size_t needed = 0;
    // With a null buffer the call fails but still reports in `needed` the size including the
    // terminator.
    EXPECT_EQ(vextrel_health_json(&r, nullptr, 0, &needed), E_VEXTREL_WRONG_PARAMETER);
    std::vector<char> small(needed - 1, 'x');
    EXPECT_EQ(vextrel_health_json(&r, small.data(), small.size(), nullptr),
              E_VEXTREL_WRONG_PARAMETER);
    // The buffer one byte short is refused and left unwritten.
    EXPECT_EQ(small[0], 'x');
    std::vector<char> buffer(needed);
    ASSERT_EQ(vextrel_health_json(&r, buffer.data(), buffer.size(), nullptr), E_VEXTREL_OK);
    const std::string json = buffer.data();
    EXPECT_EQ(json.size() + 1, needed);
    // On an SLT4, connector 4 is site TC1. The rail is still named PVIO_TA1, and its voltage is 0
    // because vout was left zeroed.
    for (const char* piece :
         {"{\"time\": 1700000000.250, \"ok\": false, \"problems\": [\"motherboard 0 site TC1 "
          "(mu): PVIO_TA1 power fail\"], \"motherboards\": [{\"index\": 0, \"type\": "
          "\"SLT4-R1/R2\", "
          "\"powered\": true, \"firmware\": {\"controller\": 2330, \"hardware\": 5, \"clock01\": "
          "null,",
          "{\"name\": \"FPGA temperature\", \"kind\": \"temperature\", \"value\": 35, \"unit\": "
          "\"°C\", \"min\": null, \"max\": 85}",
          "{\"name\": \"I2C power\", \"set\": true, \"fault\": false}",
          "\"modules\": [{\"site\": \"TC1\", \"motherboard\": 0, \"connector\": 4, \"family\": "
          "\"mu\", \"powered\": true, \"over_temperature_shutdown\": 85, \"quantities\": "
          "[{\"name\": \"PVIO_TA1\", \"kind\": \"voltage\", \"value\": 0, \"unit\": \"V\", "
          "\"min\": null, \"max\": null}",
          "{\"name\": \"PVIO_TA1 power fail\", \"set\": true, \"fault\": true}"})
        EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
    EXPECT_EQ(json.back(), '}');
}

TEST(HealthDecode, MissingHandlesAndIndexesPastTheEnd) {
    // A non-null placeholder value, so only the status return is checked, not a change to `out`.
    vextrel_health* out = reinterpret_cast<vextrel_health*>(1);
    EXPECT_EQ(vextrel_health_read(nullptr, &out), E_VEXTREL_MISSING_HANDLE);
    vextrel_handle handle{};
    EXPECT_EQ(vextrel_health_read(&handle, nullptr), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(vextrel_health_status(nullptr), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(vextrel_health_json(nullptr, nullptr, 0, nullptr), E_VEXTREL_MISSING_HANDLE);
    // Freeing a null reading is expected to return without failing.
    vextrel_health_free(nullptr);
    vextrel_health r =
        reading_of({health::decode_module(board(VEXTREL_MB_SLT4, 5), 0, powered_mu())});
    EXPECT_EQ(vextrel_health_board_count(&r), 1u);
    EXPECT_EQ(vextrel_health_board_at(&r, 0)->quantity_count, 26u);
    EXPECT_STREQ(vextrel_health_board_at(&r, 0)->quantities[0].unit, "V");
    // An index past the single board gives null, and a reading with no problems gives null for
    // problem 0.
    EXPECT_EQ(vextrel_health_board_at(&r, 1), nullptr);
    EXPECT_EQ(vextrel_health_problem_at(&r, 0), nullptr);
}

}  // namespace
