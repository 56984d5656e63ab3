// The clock management of a chain: its boards, their crosspoint switches and the cables.
#include <stdexcept>

#include "emu/clock_models.h"

namespace vemu {

namespace {

// The four crossbars on each bus sit at device addresses 0x2C to 0x2F.
constexpr uint8_t kCrossbarDevice = 0x2C;
// Buses 4 to 8 carry crossbars. Bus 4 feeds the generators' references. Syncs 0 to 3 use bus 7 and
// syncs 4 to 7 use bus 8, one device each.
constexpr int kFirstBus = 4, kLastBus = 8, kBusReference = 4, kBusSyncLow = 7;
// A crossbar output byte holds its input number in bits 5 to 7, so this input is stored as 7 << 5
// = 0xE0.
constexpr uint8_t kLocal125 = 7;  // reference crossbar input of the 125 MHz oscillator
// Sync crossbar inputs: 0 generator, 1 previous board, 2 next board, 3 and 4 user FPGAs.
constexpr int kSyncCodeOfInput[8] = {2, 0, 1, 3, 7, -1, -1, -1};

// Link k is the cable between boards k and k + 1, so there is one link fewer than there are
// boards.
void check_link(int link) {
    if (link < 0 || link >= ClockChain::kBoards - 1) throw std::invalid_argument("link 0..6");
}

}  // namespace

// Every cable gets a delay between 0.5 and 6 ns from the seeded generator, so the same seed
// rebuilds the same chain. The same generator later supplies the trip-test jitter.
ClockChain::ClockChain(uint32_t seed) : rng_(seed) {
    std::uniform_real_distribution<double> delay(0.5, 6.0);
    for (Cable& c : cables_) c.delay_ns = delay(rng_);
}

// Boards get indices in the order they are added. Only second-generation boards get crossbar
// register devices, keyed by bus * 4 + device. First-generation boards rely on gen1_sync instead.
int ClockChain::add_board(bool second_generation) {
    std::lock_guard lock(mu_);
    if (count_ >= kBoards) throw std::invalid_argument("a chain has at most 8 boards");
    Board& b = boards_[static_cast<size_t>(count_)];
    b.gen2 = second_generation;
    if (second_generation)
        for (int bus = kFirstBus; bus <= kLastBus; ++bus)
            for (int dev = 0; dev < 4; ++dev) {
                auto regs = std::make_shared<I2cByteRegisters>(0);
                // The generators start on the 125 MHz oscillator, clocks and syncs on them.
                if (bus == kBusReference)
                    for (uint8_t out = 0; out < 8; ++out) regs->set_byte(out, kLocal125 << 5);
                b.crossbars[bus * 4 + dev] = regs;
            }
    return count_++;
}

std::vector<std::pair<I2cPath, std::shared_ptr<I2cDevice>>> ClockChain::crossbars(int board) {
    std::lock_guard lock(mu_);
    std::vector<std::pair<I2cPath, std::shared_ptr<I2cDevice>>> out;
    // The key is split back into bus and address, so key 29 becomes bus 7, device 0x2D.
    for (const auto& [key, regs] : boards_.at(static_cast<size_t>(board)).crossbars)
        out.push_back(
            {{static_cast<uint8_t>(key / 4), static_cast<uint8_t>(kCrossbarDevice + key % 4)},
             regs});
    return out;
}

void ClockChain::set_cable(int link, const Cable& cable) {
    check_link(link);
    std::lock_guard lock(mu_);
    cables_[static_cast<size_t>(link)] = cable;
}

Cable ClockChain::cable(int link) {
    check_link(link);
    std::lock_guard lock(mu_);
    return cables_[static_cast<size_t>(link)];
}

void ClockChain::set_never_locks(int board, uint8_t clocks) {
    std::lock_guard lock(mu_);
    boards_.at(static_cast<size_t>(board)).never_locks = clocks;
}

uint8_t ClockChain::crossbar_input(Board& b, int bus, int device, int output) {
    auto it = b.crossbars.find(bus * 4 + device);
    // A missing crossbar reads as input 0, the same as one routed to input 0.
    if (it == b.crossbars.end()) return 0;
    return static_cast<uint8_t>(it->second->bytes()[static_cast<size_t>(output)] >> 5);
}

// Returns the sync code of a board, where 0 means the previous board and 1 the next one. A
// second-generation board takes it from output 0 of the sync's crossbar: input 1 gives 0, input 2
// gives 1, and inputs 5 to 7 give -1.
int ClockChain::sync_code(Board& b, int sync) {
    if (!b.gen2) return b.gen1_sync[static_cast<size_t>(sync)];
    return kSyncCodeOfInput[crossbar_input(b, kBusSyncLow + sync / 4, sync % 4, 0)];
}

void ClockChain::set_first_generation_sync(int board, int sync, uint16_t value) {
    std::lock_guard lock(mu_);
    // Both indices are bounds-checked by at().
    boards_.at(static_cast<size_t>(board)).gen1_sync.at(static_cast<size_t>(sync)) = value;
}

}  // namespace vemu
