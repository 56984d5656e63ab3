// Alignment blocks: the PLL behind each block's port and the trip-time test over the cable to a
// neighbouring board. A block's output counter 1 shifts the link to the previous board, counter 3
// the link to the next one; the feedback counter sets how many eighths of a VCO period make a
// clock cycle.
#include <cmath>

#include "emu/clock_models.h"

namespace vemu {

namespace {

constexpr int kFirstTrip = 9;
constexpr int kBins = 8;

// Where one bit of a field sits in a first-generation image: register index and bit.
struct Place {
    int field_bit, index, reg_bit;
};

// The fields the model reads from a first-generation image.
const Place kO1Delay[] = {{5, 6, 9}, {3, 6, 7}, {2, 6, 6}, {0, 6, 5}, {1, 6, 4}, {4, 17, 5}};
const Place kO1Phase[] = {{0, 7, 6}, {1, 7, 1}, {2, 7, 0}};
const Place kO3Delay[] = {{0, 9, 15}, {1, 9, 14}, {4, 10, 3}, {5, 10, 2}, {3, 10, 1}, {2, 17, 8}};
const Place kO3Phase[] = {{0, 11, 1}, {1, 10, 11}, {2, 10, 10}};
const Place kFbLow[] = {{4, 15, 15}, {5, 15, 14}, {3, 15, 13},
                        {1, 15, 11}, {2, 15, 10}, {0, 15, 9}};
const Place kFbHigh[] = {{4, 16, 11}, {5, 16, 10}, {3, 16, 9}, {2, 16, 8}, {1, 16, 7}, {0, 16, 6}};

template <size_t N>
int gather(const std::array<uint16_t, 80>& pll, const Place (&places)[N]) {
    int v = 0;
    for (const Place& p : places)
        if (pll[static_cast<size_t>(p.index)] >> p.reg_bit & 1) v |= 1 << p.field_bit;
    return v;
}

// Counter positions in eighths of a VCO period, and eighths per clock cycle.
struct Shifts {
    int per_cycle = 0;
    int towards_prev = 0, towards_next = 0;
};

Shifts shifts(bool gen2, const std::array<uint16_t, 80>& pll) {
    Shifts s;
    if (gen2) {
        const auto at = [&pll](int counter) {
            const uint16_t first = pll[static_cast<size_t>(8 + 2 * counter)];
            const uint16_t second = pll[static_cast<size_t>(9 + 2 * counter)];
            return 8 * (second & 0x3F) + (first >> 13);
        };
        const bool no_count = pll[21] >> 6 & 1;
        s.per_cycle = 8 * (no_count ? 1 : (pll[20] >> 6 & 0x3F) + (pll[20] & 0x3F));
        s.towards_prev = at(1);
        s.towards_next = at(3);
    } else {
        const bool no_count = pll[15] >> 12 & 1;
        s.per_cycle = 8 * (no_count ? 1 : gather(pll, kFbHigh) + gather(pll, kFbLow));
        s.towards_prev = 8 * gather(pll, kO1Delay) + gather(pll, kO1Phase);
        s.towards_next = 8 * gather(pll, kO3Delay) + gather(pll, kO3Phase);
    }
    return s;
}

}  // namespace

void ClockChain::pll_port(int board, int clock, uint16_t index, uint16_t mask, uint16_t value) {
    std::lock_guard lock(mu_);
    Block& b = boards_.at(static_cast<size_t>(board)).blocks.at(static_cast<size_t>(clock));
    if (index == 0 || index >= b.pll.size()) return;
    uint16_t& reg = b.pll[index];
    reg = static_cast<uint16_t>((reg & ~mask) | (value & mask));
}

void ClockChain::set_hop_delay(int board, int clock, bool towards_next, uint16_t cycles) {
    std::lock_guard lock(mu_);
    Block& b = boards_.at(static_cast<size_t>(board)).blocks.at(static_cast<size_t>(clock));
    (towards_next ? b.delay_next : b.delay_prev) = cycles;
}

uint16_t ClockChain::hop_delay(int board, int clock, bool towards_next) {
    std::lock_guard lock(mu_);
    const Block& b = boards_.at(static_cast<size_t>(board)).blocks.at(static_cast<size_t>(clock));
    return towards_next ? b.delay_next : b.delay_prev;
}

// Round trip from `from` to its neighbour `to` and back in eighths of a VCO period: half a cycle
// of logic, the cable both ways, and the shifts of the two ends of the link.
int ClockChain::trip_units(int from, int to, int clock, uint32_t hz, int* per_cycle) {
    Board& a = boards_[static_cast<size_t>(from)];
    Board& b = boards_[static_cast<size_t>(to)];
    const Shifts sa = shifts(a.gen2, a.blocks[static_cast<size_t>(clock)].pll);
    const Shifts sb = shifts(b.gen2, b.blocks[static_cast<size_t>(clock)].pll);
    *per_cycle = sa.per_cycle;
    if (sa.per_cycle == 0 || sb.per_cycle == 0) return -1;  // a PLL never set up
    const bool next = to > from;
    const double cable_ns = cables_[static_cast<size_t>(next ? from : to)].delay_ns;
    const auto cable = static_cast<int>(std::lround(2 * cable_ns * 1e-9 * hz * sa.per_cycle));
    return sa.per_cycle / 2 + cable +
           (next ? sa.towards_next + sb.towards_prev : sa.towards_prev + sb.towards_next);
}

std::array<uint16_t, 8> ClockChain::trip_test(int board, int clock, uint32_t hz) {
    std::lock_guard lock(mu_);
    std::array<uint16_t, 8> histogram{};
    Board& b = boards_.at(static_cast<size_t>(board));
    const int code = sync_code(b, clock);
    const int to = code == 1 ? board + 1 : code == 0 ? board - 1 : -1;
    if (to < 0 || to >= count_) return histogram;
    // The test signal comes back only when the neighbour loops it towards this board.
    if (sync_code(boards_[static_cast<size_t>(to)], clock) != (to > board ? 0 : 1))
        return histogram;
    int per_cycle = 0;
    const int units = trip_units(board, to, clock, hz, &per_cycle);
    if (units < 0) return histogram;
    const bool unsettled = cables_[static_cast<size_t>(std::min(board, to))].unsettled;
    const int spread = unsettled ? 2 * per_cycle : 1;
    std::uniform_int_distribution<int> jitter(-spread, spread);
    for (int run = 0; run < kHistogramRuns; ++run) {
        const int cycles = std::max(0, units + jitter(rng_)) / per_cycle;
        ++histogram[static_cast<size_t>(std::min(cycles, kBins - 1))];
    }
    return histogram;
}

int ClockChain::hop_cycles(int from, int to, int clock, uint32_t hz) {
    std::lock_guard lock(mu_);
    if (from < 0 || to < 0 || from >= count_ || to >= count_ || std::abs(from - to) != 1) return -1;
    int per_cycle = 0;
    const int units = trip_units(from, to, clock, hz, &per_cycle);
    if (units < 0) return -1;
    int trip = kFirstTrip + std::min(units / per_cycle, kBins - 1);
    trip += trip % 2;
    const Block& b = boards_[static_cast<size_t>(from)].blocks[static_cast<size_t>(clock)];
    return trip / 2 + (to > from ? b.delay_next : b.delay_prev);
}

}  // namespace vemu
