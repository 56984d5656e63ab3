// The supported-revision check of one motherboard.
#include "system/revisions.h"

#include <gtest/gtest.h>

namespace {

// Only the variant, the controller, the four clock FPGA revisions and the CPLD revision are set;
// every other field stays zero from value initialisation.
vextrel_motherboard board(int32_t type, uint32_t ctrl, uint32_t c01, uint32_t c23, uint32_t c45,
                          uint32_t c67, uint16_t cpld = 0) {
    vextrel_motherboard mb{};
    mb.type = type;
    mb.ctrl_rev = ctrl;
    mb.clk01_rev = c01;
    mb.clk23_rev = c23;
    mb.clk45_rev = c45;
    mb.clk67_rev = c67;
    mb.cpld_rev = cpld;
    return mb;
}

// revision_match returns a bit mask, and a board passes only when that mask equals
// revision_match_needed for the same board. From the table, SLT4 and SLT1 need 3 and SLT4-R3 needs
// 7. For example, the SLT4-R3 board with CPLD 0x10 gives 7 and passes, while the same board with
// CPLD 0x01 gives 3 and fails.
TEST(RevisionCheck, MatchMaskPerVariant) {
    // Stands for a clock FPGA revision that a variant does not have, such as clocks 45 and 67 on
    // SLT4-R3.
    const uint32_t none = 0xFFFFFFFFu;
    struct Case {
        vextrel_motherboard mb;
        unsigned mask;
        bool passes;
    } cases[] = {
        {board(VEXTREL_MB_SLT4, 2217, 368, 368, 368, 368), 3, true},
        {board(VEXTREL_MB_SLT4, 2217, 368, 368, 368, 409), 1, false},  // clocks must agree
        {board(VEXTREL_MB_SLT4, 1479, 409, 409, 409, 409), 2, false},  // R3-only controller
        {board(VEXTREL_MB_SLT1, 562, none, none, none, none), 3, true},
        {board(VEXTREL_MB_SLT1, 368, none, none, none, none), 0, false},
        {board(VEXTREL_MB_SLT4_R3, 1479, 1651, 1651, none, none, 0x10), 7, true},
        {board(VEXTREL_MB_SLT4_R3, 1479, 1651, 1651, none, none, 0x01), 3, false},
        {board(VEXTREL_MB_SLT4_R3, 2320, 1651, 2314, none, none, 0), 5, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vextrel::revision_match(c.mb), c.mask) << c.mb.type << " " << c.mb.ctrl_rev;
        EXPECT_EQ(vextrel::revision_match(c.mb) == vextrel::revision_match_needed(c.mb), c.passes);
    }
}

// 0x8002 is refused here even though handle_test maps it to SLT4. A revision can therefore have a
// variant and still be unsupported.
TEST(RevisionCheck, HardwareRevisions) {
    for (uint32_t rev : {0u, 3u, 8u, 9u, 13u, 15u, 0x8000u, 0x8001u, 0x800Fu})
        EXPECT_TRUE(vextrel::hw_rev_supported(rev)) << rev;
    for (uint32_t rev : {4u, 7u, 10u, 16u, 0x8002u})
        EXPECT_FALSE(vextrel::hw_rev_supported(rev)) << rev;
}

}  // namespace
