// Clock management of a chain of motherboards: the clock generators of both generations, the
// crosspoint switches of second-generation boards, the alignment blocks of the clock FPGAs and
// the cables between the boards.
//
// One ClockChain serves every board of a chain (the alignment of a hop looks at both ends and
// the cable between them). The board models call it with their board's state lock held; it takes
// its own lock, never the other way round.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "emu/i2c.h"
#include "emu/streaming_models.h"

namespace vemu {

class MotherboardState;

// A cable between motherboards i and i + 1. An unsettled cable gives trip times that jump by
// several cycles from run to run, so an alignment over it never converges.
struct Cable {
    double delay_ns = 0;
    bool unsettled = false;
};

class ClockChain {
  public:
    static constexpr int kBoards = 8;
    static constexpr int kHistogramRuns = 16;

    // Cables get delays drawn from `seed` (0.5 to 6 ns) until set.
    explicit ClockChain(uint32_t seed = 1);

    // Set-up, before a host connects.
    int add_board(bool second_generation);  // index of the new board
    // The crosspoint switches of a second-generation board: I2C path and device.
    std::vector<std::pair<I2cPath, std::shared_ptr<I2cDevice>>> crossbars(int board);
    void set_cable(int link, const Cable& cable);  // link i joins boards i and i + 1
    Cable cable(int link);
    // Generators of `board` whose bits are set never lock.
    void set_never_locks(int board, uint8_t clocks);

    // What the alignment left: cycles a clock-`clock` event takes from board `from` to its
    // neighbour `to` at `hz` (half the even trip time plus the hop delay of `from`).
    int hop_cycles(int from, int to, int clock, uint32_t hz);
    uint16_t hop_delay(int board, int clock, bool towards_next);

    // Alignment blocks (clock FPGA models).
    void pll_port(int board, int clock, uint16_t index, uint16_t mask, uint16_t value);
    void set_hop_delay(int board, int clock, bool towards_next, uint16_t cycles);
    // Trip-time histogram (runs per trip time 9..16) of a test started on `board`'s block.
    std::array<uint16_t, 8> trip_test(int board, int clock, uint32_t hz);
    void set_first_generation_sync(int board, int sync, uint16_t value);

    // Generators. A reconfiguration step through the first-generation port; a released
    // generator reports its output (0 when it does not lock).
    struct Generated {
        int clock;
        uint32_t out_hz;
    };
    std::optional<Generated> drp_write(int board, uint16_t address, uint16_t mask, uint16_t value,
                                       const std::array<uint32_t, 4>& ext_hz);
    // A second-generation start or reset of `clock` with the window's registers by offset;
    // gives the output frequency, 0 when it does not lock, and the reference frequency.
    std::pair<uint32_t, uint32_t> axi_generator(int board, int clock,
                                                const std::map<uint32_t, uint32_t>& regs,
                                                const std::array<uint32_t, 4>& ext_hz);
    uint8_t lock_flags(int board);

  private:
    struct Block {
        std::array<uint16_t, 80> pll{};
        uint16_t delay_prev = 0, delay_next = 0;
    };
    struct Board {
        bool gen2 = false;
        std::array<Block, 8> blocks{};
        std::array<uint16_t, 8> gen1_sync{2, 2, 2, 2, 2, 2, 2, 2};
        std::map<int, std::shared_ptr<I2cByteRegisters>> crossbars;  // bus * 4 + device
        std::array<std::map<int, uint16_t>, 8> drp;
        uint8_t locked = 0, never_locks = 0;
    };
    int sync_code(Board& b, int sync);  // lock held
    uint8_t crossbar_input(Board& b, int bus, int device, int output);
    int trip_units(int from, int to, int clock, uint32_t hz, int* per_cycle);  // lock held
    bool generator_ok(Board& b, int clock, uint64_t ref_hz, uint32_t m, uint32_t d, bool powered,
                      bool lock_set);

    std::mutex mu_;
    std::array<Board, kBoards> boards_{};
    int count_ = 0;
    std::array<Cable, kBoards - 1> cables_{};
    std::mt19937 rng_;
};

// The AXI master of a second-generation motherboard with the windows of its clock generators:
// writing 3 to a window's start register programs the generator, 0xA to its reset register
// resets it; the status register then reads 1 once it has locked.
class ClockGenAxi : public AxiMaster {
  public:
    explicit ClockGenAxi(std::shared_ptr<MotherboardState> board);
    std::unique_ptr<Module> clone() const override { return std::make_unique<ClockGenAxi>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;

  private:
    std::shared_ptr<MotherboardState> board_;
};

// A reference frequency by first-generation select value or second-generation crossbar input.
uint32_t first_generation_reference(uint16_t select, const std::array<uint32_t, 4>& ext_hz);
uint32_t second_generation_reference(uint8_t input, const std::array<uint32_t, 4>& ext_hz);

}  // namespace vemu
