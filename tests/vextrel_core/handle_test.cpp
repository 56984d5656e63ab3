// Motherboard addressing and the revision rules that pick a motherboard variant.
#include "vextrel/handle.h"

#include <gtest/gtest.h>

#include <string>

#include "quelt/msg.h"

namespace {

// Each case pairs a chain position and a port with the expected address text. In this table
// position n gives n + 1 two-digit fields, all 00 except the last, which holds the port: position
// 2 with the control port gives "00-00-09", position 0 gives just "09".
TEST(MotherboardAddress, ChainPositionsAndPorts) {
    struct Case {
        int mb;
        uint8_t port;
        const char* text;
    } cases[] = {{0, VEXTREL_PORT_CTRL, "09"},
                 {2, VEXTREL_PORT_CTRL, "00-00-09"},
                 {1, VEXTREL_PORT_MBOX, "00-0e"},
                 {7, VEXTREL_PORT_SMAP_TA1, "00-00-00-00-00-00-00-05"}};
    for (const auto& c : cases) {
        quelt_addr_t addr[QUELT_ADDR_SIZE];
        vextrel_mb_module_addr(c.mb, c.port, addr);
        EXPECT_STREQ(quelt_addr_to_string(addr), c.text);
    }
}

// Two conversions are checked in turn, register to revision and revision to variant. In this table
// the low revision digits run opposite to the register's low four bits: 0x0002 gives 13, 0x800E
// gives 0x8001. Revisions 13 and 15 select SLT1, 0 and 12 select SLT4, 0x8000 to 0x800F select
// SLT4-R3, and 0x8002 falls back to SLT4.
TEST(MotherboardRevision, VariantFromHardwareRevision) {
    struct Case {
        uint16_t reg14;
        uint32_t hw_rev;
        int32_t type;
    } cases[] = {{0x000F, 0, VEXTREL_MB_SLT4},         {0x0002, 13, VEXTREL_MB_SLT1},
                 {0x0000, 15, VEXTREL_MB_SLT1},        {0x0003, 12, VEXTREL_MB_SLT4},
                 {0x800F, 0x8000, VEXTREL_MB_SLT4_R3}, {0x800E, 0x8001, VEXTREL_MB_SLT4_R3},
                 {0x8000, 0x800F, VEXTREL_MB_SLT4_R3}, {0x800D, 0x8002, VEXTREL_MB_SLT4}};
    for (const auto& c : cases) {
        uint32_t rev = vextrel_hw_rev_from_register(c.reg14);
        EXPECT_EQ(rev, c.hw_rev) << std::hex << c.reg14;
        EXPECT_EQ(vextrel_mb_type_from_hw_rev(rev), c.type) << std::hex << rev;
    }
}

TEST(MotherboardRecord, FreshRecord) {
    // Value-initialised, so any field the record init leaves alone reads as zero.
    vextrel_handle h{};
    vextrel_mb_record_init(&h.mb[3], &h, 3);
    for (uint8_t s : h.mb[3].clock_state) EXPECT_EQ(s, 4);
    EXPECT_EQ(h.mb[3].power_mask, 0);
    // All ones is the same value revisions_test uses as `none` for a clock FPGA revision.
    EXPECT_EQ(h.mb[3].clk45_rev, 0xFFFFFFFFu);
    EXPECT_EQ(h.mb[3].system, &h);
    EXPECT_EQ(h.mb[3].index, 3);
}

}  // namespace
