// Clock and sync multiplexers: crossbars on second-generation boards, clock FPGA registers on
// first-generation boards.
#include "clock/crossbar.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock_mgmt.h"

using namespace ctrlfpga;

namespace {

// Register values for one source: `first` goes to the clock FPGA multiplexer register, `second` to
// clk45, and `input` is the crossbar input on second-generation boards.
struct MuxValues {
    uint16_t first, second;  // first generation
    uint8_t input;           // second generation crossbar input
};

// By source code; code 5 only for clocks.
bool mux_values(int32_t code, bool clock, MuxValues* v) {
    switch (code) {
        case 0:
            *v = {0, 0, 1};
            return true;
        case 1:
            *v = {1, 0, 2};
            return true;
        case 2:
            *v = {2, 0, 0};
            return true;
        case 3:
            *v = {3, 0, 3};
            return true;
        case 5:
            *v = {0, 0, 5};
            // Code 5 still fills *v but returns false for sync multiplexers, so set_mux rejects it
            // there as an illegal source.
            return clock;
        case 7:
            *v = {3, 1, 4};
            return true;
        default:
            return false;
    }
}

enum : uint16_t { kRegSimMux = 66, kRegSyncSecond = 10 };

// One multiplexer of either kind: `id` is the clock or sync, `bus` its crossbar bus (low half).
struct Mux {
    bool clock;
    const char* invalid;  // "Invalid clock #%d\n"
    const char* illegal;  // "Illegal clock source: %d\n"
    const char* xbar_failed;
};

const Mux kClockMux = {true, "Invalid clock #%d\n", "Illegal clock source: %d\n",
                       "Could not set SN65LVCP408 clock crossbar for USER FPGA!\n"};
const Mux kSyncMux = {false, "Invalid sync #%d\n", "Illegal sync source: %d\n",
                      "Could not set SN65LVCP408 sync crossbar for USER FPGA!\n"};

// Ids 0..3 use the low bus and 4..7 the high bus, each at position id % 4: clock 6 is position 2
// on the high clock bus.
uint8_t bus_of(bool clock, int32_t id) {
    if (clock) return id < 4 ? clockmgmt::kBusClockLow : clockmgmt::kBusClockHigh;
    return id < 4 ? clockmgmt::kBusSyncLow : clockmgmt::kBusSyncHigh;
}

int32_t set_second_generation(vextrel_handle* h, int32_t mb, const Mux& mux, int32_t id,
                              const MuxValues& v) {
    // The chosen input is written to all eight outputs 0..7 of that crossbar position, stopping at
    // the first failure.
    for (uint8_t out = 0; out < 8; ++out) {
        const int32_t s = clockmgmt::crossbar_set(h, mb, bus_of(mux.clock, id),
                                                  static_cast<uint8_t>(id % 4), v.input, out);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("%s", mux.xbar_failed);
            return s;
        }
    }
    // In simulation, the first-generation value is also written without acknowledgement to clk01
    // for clocks or clk23 for syncs, at kRegSimMux + id.
    if (!h->simulation) return E_VEXTREL_OK;
    const vextrel_motherboard& b = h->mb[mb];
    return write_reg_noack(mux.clock ? b.clk01 : b.clk23, static_cast<uint16_t>(kRegSimMux + id),
                           v.first);
}

int32_t set_first_generation(vextrel_handle* h, int32_t mb, const Mux& mux, int32_t id,
                             const MuxValues& v) {
    const vextrel_motherboard& b = h->mb[mb];
    const auto reg = static_cast<uint16_t>(kClkRegMuxFirst + id);
    int32_t s = write_reg(mux.clock ? b.clk01 : b.clk23, reg, v.first);
    if (s != E_VEXTREL_OK) return s;
    // The second value goes to clk45 at the same register for clocks, but at kRegSyncSecond + id
    // for syncs.
    const auto second = static_cast<uint16_t>(mux.clock ? reg : kRegSyncSecond + id);
    return write_reg(b.clk45, second, v.second);
}

// Board, id 0..7 and source code are all checked before any write, so a rejected call leaves the
// hardware as it was.
int32_t set_mux(vextrel_handle* h, int32_t mb, const Mux& mux, int32_t id, int32_t code) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
    if (id < 0 || id > 7) {
        VEXTREL_ERROR(mux.invalid, id);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    MuxValues v{};
    if (!mux_values(code, mux.clock, &v)) {
        VEXTREL_ERROR(mux.illegal, code);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    return second_generation(h->mb[mb]) ? set_second_generation(h, mb, mux, id, v)
                                        : set_first_generation(h, mb, mux, id, v);
}

// Reads back output 0 of the crossbar position, which set_mux writes first, and maps the input to
// its source code.
int32_t get_mux(vextrel_handle* h, int32_t mb, bool clock, int32_t id, int32_t* code) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
    if (id < 0 || id > 7 || code == nullptr) {
        VEXTREL_ERROR(clock ? "Invalid clock #%d\n" : "Invalid sync #%d\n", id);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    uint8_t input = 0;
    const int32_t s =
        clockmgmt::crossbar_get(h, mb, bus_of(clock, id), static_cast<uint8_t>(id % 4), 0, &input);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR(
            "Could not get valued from SN65LVCP408 clock crossbar for USER FPGA! mbidx=%d\n", mb);
        return s;
    }
    // Inverse of the input column of mux_values: input 4 gives code 7 and input 0 gives code 2.
    // Input 5, which is set for code 5, is above 4 and is reported as illegal.
    static const int32_t kCodeOfInput[5] = {2, 0, 1, 3, 7};
    if (input > 4) {
        VEXTREL_ERROR("Illegal clock source: %d\n", input);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    *code = kCodeOfInput[input];
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

int32_t __vextrel_acm_setup_clkmux(vextrel_handle* h, int32_t mb, int32_t clock, int32_t source) {
    return set_mux(h, mb, kClockMux, clock, source);
}

int32_t __vextrel_acm_setup_syncmux(vextrel_handle* h, int32_t mb, int32_t sync, int32_t source) {
    return set_mux(h, mb, kSyncMux, sync, source);
}

int32_t vextrel_acm_get_clkmux(vextrel_handle* h, int32_t mb, int32_t clock, int32_t* source) {
    return get_mux(h, mb, true, clock, source);
}

int32_t vextrel_acm_get_syncmux(vextrel_handle* h, int32_t mb, int32_t sync, int32_t* source) {
    return get_mux(h, mb, false, sync, source);
}
}
