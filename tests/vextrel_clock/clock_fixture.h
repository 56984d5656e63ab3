// Emulated motherboard chains for the clock management suites: the board records filled as the
// open fills them, with the management channel and (on second-generation boards) the AXI master
// of the generator windows open.
#ifndef TESTS_VEXTREL_CLOCK_CLOCK_FIXTURE_H
#define TESTS_VEXTREL_CLOCK_CLOCK_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emu/clock_models.h"
#include "emu/motherboard.h"
#include "quelt/axim.h"
#include "vextrel_ctrl/board_fixture.h"

namespace clocktest {

inline vemu::MotherboardOptions board(vemu::MbVariant v) {
    vemu::MotherboardOptions o;
    o.variant = v;
    o.clock_links_up = true;
    return o;
}

// A chain of `count` boards like `o` (the emulator serves a copy of the tree).
struct Chain {
    vemu::Tree tree;
    std::vector<std::shared_ptr<vemu::MotherboardState>> states;
    Chain(int count, const vemu::MotherboardOptions& o) {
        states = vemu::add_motherboard_chain(tree, count, o);
    }
    vemu::ClockChain& clocks() { return *states[0]->clocks; }
};

class Boards : public ctrltest::System {
  public:
    Boards(const vemu::Tree& tree, int count) : ctrltest::System(tree, count) {
        for (int i = 0; i < count; ++i) {
            if (mb(i)->type != VEXTREL_MB_SLT4_R3) continue;
            start_housekeeping(i);
            mb(i)->axi = axim_open(module(i, VEXTREL_PORT_CLK67));
            EXPECT_NE(mb(i)->axi, nullptr);
        }
    }
    ~Boards() {
        for (int i = 0; i < h()->mb_count; ++i) axim_close(mb(i)->axi);
    }
    uint64_t reg(int board, uint8_t port, uint32_t r) {
        return emu().tree().regif_value(vemu::mb_addr(board, port), r);
    }
};

}  // namespace clocktest

#endif
