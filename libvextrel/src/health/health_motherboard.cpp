// The motherboard status record in named quantities and flags. The system names neither the
// flags nor the analog measurements: the names and limits here are ours (docs/health.md).
#include <cstdio>

#include "health/health_reading.h"
#include "vextrel/constants.h"

namespace health {
namespace {

// Limits of the board sensors and of the SLT4-R3 current measurements.
constexpr double kFpgaMaxCelsius = 85.0;
constexpr double kClockMaxCelsius = 85.0;
constexpr double kMeasurementLimitAmps = 30.0;

// Converter and channel of each element of the measurement array.
constexpr struct {
    int device;
    int channel;
} kMeasurementSource[8] = {{0x21, 2}, {0x21, 1}, {0x21, 4}, {0x21, 3},
                           {0x22, 2}, {0x22, 1}, {0x22, 4}, {0x22, 3}};

// The first general boards stop their report before the temperatures; an SLT1 has none.
bool has_temperatures(const vextrel_motherboard& mb) {
    if (mb.type == VEXTREL_MB_SLT1) return false;
    return !(mb.type == VEXTREL_MB_SLT4 && mb.hw_rev == 0);
}

// How many flags of each group the board's generation fills.
int flag_slots(const vextrel_motherboard& mb) {
    return mb.type == VEXTREL_MB_SLT1 ? 4 : 16;
}

void add_temperatures(const vextrel_mb_status& s, Board& b) {
    b.quantities.push_back({"FPGA temperature", VEXTREL_HEALTH_TEMPERATURE,
                            static_cast<double>(static_cast<int32_t>(s.fpga_temperature)),
                            std::nullopt, kFpgaMaxCelsius});
    b.quantities.push_back({"clock network temperature", VEXTREL_HEALTH_TEMPERATURE,
                            static_cast<double>(static_cast<int32_t>(s.clock_temperature)),
                            std::nullopt, kClockMaxCelsius});
}

void add_measurements(const vextrel_mb_status& s, Board& b) {
    for (int i = 0; i < 8; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "current 0x%02x/%d", kMeasurementSource[i].device,
                      kMeasurementSource[i].channel);
        b.quantities.push_back({name, VEXTREL_HEALTH_CURRENT, s.measurement[i],
                                -kMeasurementLimitAmps, kMeasurementLimitAmps});
    }
}

void add_flags(const vextrel_motherboard& mb, const vextrel_mb_status& s, Board& b) {
    b.flags.push_back({"I2C power", s.i2c_power != 0, Trouble::none});
    for (int i = 0; i < 4; ++i)
        b.flags.push_back({"site bit " + std::to_string(i), s.site_bits[i] != 0, Trouble::none});
    const int slots = flag_slots(mb);
    for (int i = 0; i < slots; ++i)
        b.flags.push_back({"A" + std::to_string(i), s.flags_a[i] != 0, Trouble::none});
    for (int i = 0; i < slots; ++i)
        b.flags.push_back({"B" + std::to_string(i), s.flags_b[i] != 0, Trouble::none});
}

// A clock FPGA that is absent has its revision all ones.
int64_t revision_or_none(uint32_t rev) {
    return rev == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(rev);
}

}  // namespace

Board decode_motherboard(const vextrel_motherboard& mb, const vextrel_mb_status& status) {
    Board b;
    b.motherboard = mb.index;
    const char* type = mb_variant_name(mb.type);
    b.type = type ? type : "";
    b.powered = status.i2c_power != 0;
    b.firmware = mb.arm_fw_rev ? mb.arm_fw_rev : "";
    b.revision[0] = mb.ctrl_rev;
    b.revision[1] = mb.hw_rev;
    b.revision[2] = revision_or_none(mb.clk01_rev);
    b.revision[3] = revision_or_none(mb.clk23_rev);
    b.revision[4] = revision_or_none(mb.clk45_rev);
    b.revision[5] = revision_or_none(mb.clk67_rev);
    if (has_temperatures(mb)) add_temperatures(status, b);
    if (mb.type == VEXTREL_MB_SLT4_R3) add_measurements(status, b);
    add_flags(mb, status, b);
    return b;
}

const char* kind_name(vextrel_health_kind kind) {
    switch (kind) {
        case VEXTREL_HEALTH_VOLTAGE:
            return "voltage";
        case VEXTREL_HEALTH_CURRENT:
            return "current";
        case VEXTREL_HEALTH_TEMPERATURE:
            return "temperature";
        case VEXTREL_HEALTH_FAN:
            break;
    }
    return "fan";
}

const char* unit_of(vextrel_health_kind kind) {
    switch (kind) {
        case VEXTREL_HEALTH_VOLTAGE:
            return "V";
        case VEXTREL_HEALTH_CURRENT:
            return "A";
        case VEXTREL_HEALTH_TEMPERATURE:
            return "\xC2\xB0"
                   "C";
        case VEXTREL_HEALTH_FAN:
            break;
    }
    return "rpm";
}

}  // namespace health
