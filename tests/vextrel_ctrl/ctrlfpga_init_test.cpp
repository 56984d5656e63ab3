// Controller initialisation per variant: UART reset release, and on SLT4-R3 boards the link
// enables that make the clock FPGAs reachable.
#include <gtest/gtest.h>

#include "ctrl_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"

namespace {

using ctrltest::OneBoard;
using ctrltest::System;
using vemu::MbVariant;

// clock_links_up is left false, unlike in ctrltest::variant, so SLT4-R3 clock FPGA links start
// down and initialisation has to bring them up.
vemu::MotherboardOptions board(MbVariant v, bool followed = false) {
    vemu::MotherboardOptions o;
    o.variant = v;
    o.followed = followed;
    return o;
}

// Both first-generation variants get exactly one link write, of 0.
TEST(CtrlfpgaInit, FirstGenerationBoardsReleaseTheUartReset) {
    for (MbVariant v : {MbVariant::general, MbVariant::slt1}) {
        OneBoard b(board(v));
        System s(b.tree, 1);
        ASSERT_EQ(ctrlfpga_init(s.h(), 0), E_VEXTREL_OK);
        EXPECT_EQ(b.state->link_writes(), std::vector<uint16_t>{0});
    }
}

// Motherboard 1 is an SLT4-R3 behind a general board. Its clock FPGAs cannot be found until
// ctrlfpga_init writes the link sequence 0x00, 0x10, 0x10, 0x30. fill(1) then looks the modules up
// again, and clk23 answers at register 64 with its revision.
TEST(CtrlfpgaInit, Slt4R3EnablesBothClockFpgaLinksInAChain) {
    vemu::Tree tree;
    auto general = vemu::add_motherboard(tree, 0, board(MbVariant::general, true));
    auto r3 = vemu::add_motherboard(tree, 1, board(MbVariant::slt4_r3));
    System s(tree, 2);
    ASSERT_EQ(s.mb(1)->type, VEXTREL_MB_SLT4_R3);
    EXPECT_EQ(s.mb(1)->clk01, nullptr);  // not reachable before its link is enabled

    ASSERT_EQ(ctrlfpga_init(s.h(), 0), E_VEXTREL_OK);
    ASSERT_EQ(ctrlfpga_init(s.h(), 1), E_VEXTREL_OK);
    EXPECT_EQ(general->link_writes(), std::vector<uint16_t>{0});
    EXPECT_EQ(r3->link_writes(), (std::vector<uint16_t>{0x00, 0x10, 0x10, 0x30}));
    s.fill(1);
    ASSERT_NE(s.mb(1)->clk01, nullptr);
    ASSERT_NE(s.mb(1)->clk23, nullptr);
    uint16_t rev[2] = {0, 0};
    ASSERT_EQ(quelt_regif_read_16(s.mb(1)->clk23, 64, 2, rev), E_QUELT_OK);
    EXPECT_EQ(rev[0], 2314);
}

// When the links are already up, the enable sequence is skipped entirely.
TEST(CtrlfpgaInit, Slt4R3WithLinksUpWritesNothing) {
    vemu::MotherboardOptions o = board(MbVariant::slt4_r3);
    o.clock_links_up = true;
    OneBoard b(o);
    System s(b.tree, 1);
    ASSERT_EQ(ctrlfpga_init(s.h(), 0), E_VEXTREL_OK);
    EXPECT_TRUE(b.state->link_writes().empty());
}

// Each try writes the link register twice, hence 2 × VEXTREL_CLOCK_LINK_TRIES writes. The message
// counts motherboards from 1, so index 0 appears as motherboard 1.
TEST(CtrlfpgaInit, ALinkThatNeverComesUpEndsWithTimeout) {
    OneBoard b(board(MbVariant::slt4_r3));
    {
        std::lock_guard lock(b.state->mu);
        b.state->links_dead = true;
    }
    System s(b.tree, 1);
    capture::Scope messages;
    EXPECT_EQ(ctrlfpga_init(s.h(), 0), E_VEXTREL_TIMEOUT);
    EXPECT_EQ(b.state->link_writes().size(), 2u * VEXTREL_CLOCK_LINK_TRIES);
    EXPECT_NE(capture::text().find("Clock FPGA 0123 of motherboard 1 not reachable"),
              std::string::npos);
}

// Index 1 lies beyond the single board, so it is refused with a missing-handle error rather than a
// communication error.
TEST(CtrlfpgaInit, AnUnreachableControllerIsReported) {
    OneBoard b(board(MbVariant::general));
    System s(b.tree, 1);
    s.mb(0)->ctrl = nullptr;
    capture::Scope messages;
    EXPECT_EQ(ctrlfpga_init(s.h(), 0), E_QUELT_MODULE_INVALID);
    EXPECT_NE(capture::text().find("Communication to motherboard # failed: E_QUELT_MODULE_INVALID"),
              std::string::npos);
    EXPECT_EQ(ctrlfpga_init(s.h(), 1), E_VEXTREL_MISSING_HANDLE);
}

}  // namespace
