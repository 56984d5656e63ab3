// Site power rails switched through controller and clock FPGA registers, and the JTAG switch.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"

namespace {

using ctrltest::OneBoard;
using ctrltest::System;
using ctrltest::variant;
using vemu::MbVariant;

// Writes the emulator received at `addr`.
size_t writes_to(System& s, const vemu::Addr& addr) {
    size_t n = 0;
    for (const auto& r : s.emu().received())
        n += r.addr == addr && (r.header & 0xFF) == QUELT_CMD_WRITE_ACK;
    return n;
}

TEST(SitePower, OnIsSkippedWhenKnownOnAndOffAlwaysActs) {
    OneBoard b(variant(MbVariant::general));
    System s(b.tree, 1);
    const vemu::Addr clk23 = vemu::mb_addr(0, VEXTREL_PORT_CLK23);
    vextrel_motherboard* mb = s.mb(0);
    ASSERT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_SITE_A1), E_VEXTREL_OK);
    ASSERT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_SITE_A1), E_VEXTREL_OK);
    EXPECT_EQ(writes_to(s, clk23), 1u);
    EXPECT_EQ(mb->power_mask, 1u << VEXTREL_RAIL_SITE_A1);
    ASSERT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_SITE_C3), E_VEXTREL_OK);
    EXPECT_EQ(b.state->power(), (std::array<uint16_t, 4>{1, 0, 0, 1}));

    ASSERT_EQ(ctrlfpga_power_off(mb, VEXTREL_RAIL_SITE_A1), E_VEXTREL_OK);
    ASSERT_EQ(ctrlfpga_power_off(mb, VEXTREL_RAIL_SITE_A1), E_VEXTREL_OK);
    EXPECT_EQ(writes_to(s, clk23), 4u);
    EXPECT_EQ(mb->power_mask, 1u << VEXTREL_RAIL_SITE_C3);
    EXPECT_EQ(b.state->power(), (std::array<uint16_t, 4>{0, 0, 0, 1}));
}

TEST(SitePower, Slt1SwitchesItsOneSiteInTheController) {
    OneBoard b(variant(MbVariant::slt1));
    System s(b.tree, 1);
    vextrel_motherboard* mb = s.mb(0);
    ASSERT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_SITE_A1), E_VEXTREL_OK);
    EXPECT_EQ(b.state->power()[0], 1);
    capture::Scope messages;
    EXPECT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_SITE_C1), E_QUELT_MODULE_INVALID);
    EXPECT_NE(capture::text().find("quel_regif_write(C1) failed: E_QUELT_MODULE_INVALID"),
              std::string::npos);
    EXPECT_EQ(mb->power_mask, 1u << VEXTREL_RAIL_SITE_A1);
}

TEST(SitePower, UnknownRailsAreRefused) {
    OneBoard b(variant(MbVariant::general));
    System s(b.tree, 1);
    for (int rail : {0, 7, 15, 16, -1})
        EXPECT_EQ(ctrlfpga_switch_power(s.mb(0), rail, 1), E_VEXTREL_WRONG_PARAMETER) << rail;
    EXPECT_EQ(ctrlfpga_switch_power(nullptr, 3, 1), E_VEXTREL_MISSING_HANDLE);
}

TEST(JtagSwitch, AllPathsOnThenOff) {
    OneBoard b(variant(MbVariant::general));
    System s(b.tree, 1);
    ASSERT_EQ(ctrlfpga_jtag_switch_on(s.mb(0)), E_VEXTREL_OK);
    EXPECT_EQ(b.state->jtag(), 15);
    ASSERT_EQ(ctrlfpga_jtag_switch_off(s.mb(0)), E_VEXTREL_OK);
    EXPECT_EQ(b.state->jtag(), 0);
    s.mb(0)->clk01 = nullptr;
    capture::Scope messages;
    EXPECT_EQ(ctrlfpga_jtag_switch_on(s.mb(0)), E_QUELT_MODULE_INVALID);
    EXPECT_NE(capture::text().find("Failed to set JTAG switch: "), std::string::npos);
}

}  // namespace
