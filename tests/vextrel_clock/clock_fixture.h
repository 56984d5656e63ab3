// Emulated motherboard chains for the clock management suites: the board records filled as the
// open fills them, with the management channel and (on second-generation boards) the AXI master
// of the generator windows open.
#ifndef TESTS_VEXTREL_CLOCK_CLOCK_FIXTURE_H
#define TESTS_VEXTREL_CLOCK_CLOCK_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emu/clock_models.h"
#include "emu/motherboard.h"
#include "quelt/axim.h"
#include "support/emulated_handle.h"
#include "vextrel/capture_handler.h"

namespace clocktest {

// Whether the captured messages hold `text`.
inline bool said(const std::string& text) {
    return capture::text().find(text) != std::string::npos;
}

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

class Boards : public testsupport::EmulatedHandle {
  public:
    Boards(const vemu::Tree& tree, int count) : EmulatedHandle(tree, count) {
        for (int i = 0; i < count; ++i) {
            fill_from_hardware(i);
            read_clock_revisions(*mb(i));
            if (mb(i)->type != VEXTREL_MB_SLT4_R3) continue;
            EXPECT_EQ(hk_init(mb(i)), 0);
            mb(i)->axi = axim_open(module(i, VEXTREL_PORT_CLK67));
            EXPECT_NE(mb(i)->axi, nullptr);
        }
    }
    ~Boards() {
        for (int i = 0; i < h()->mb_count; ++i) axim_close(mb(i)->axi);
    }
    vextrel_handle* h() { return handle(); }
    // Register accesses (reads and writes) the emulator received so far.
    size_t accesses() { return emu().received().size(); }
    // As the open reads them: registers 0-1 of each clock FPGA, 64-65 on SLT4-R3 boards.
    void read_clock_revisions(vextrel_motherboard& b) {
        const bool r3 = b.type == VEXTREL_MB_SLT4_R3;
        quelt_module* fpgas[4] = {b.clk01, b.clk23, b.clk45, b.clk67};
        uint32_t* revs[4] = {&b.clk01_rev, &b.clk23_rev, &b.clk45_rev, &b.clk67_rev};
        for (int f = 0; f < (r3 ? 2 : 4); ++f) {
            uint16_t r[2] = {0, 0};
            ASSERT_EQ(quelt_regif_read_16(fpgas[f], r3 ? 64 : 0, 2, r), E_QUELT_OK);
            *revs[f] = r[0] | uint32_t{r[1]} << 16;
        }
    }
    uint64_t reg(int board, uint8_t port, uint32_t r) {
        return emu().tree().regif_value(vemu::mb_addr(board, port), r);
    }
};

}  // namespace clocktest

#endif
