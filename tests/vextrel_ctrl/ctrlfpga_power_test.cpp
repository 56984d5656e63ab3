// Site power rails switched through controller and clock FPGA registers, and the JTAG switch.
#include <gtest/gtest.h>

#include "ctrl_fixture.h"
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
    // The low byte of a request's header holds the command, and only write-with-acknowledge
    // requests are counted.
    size_t n = 0;
    for (const auto& r : s.emu().received())
        n += r.addr == addr && (r.header & 0xFF) == QUELT_CMD_WRITE_ACK;
    return n;
}

// power_on consults power_mask and skips the write when the rail's bit is already set, so two ons
// of A1 write clk23 once. power_off always writes. That accounts for 4 writes: A1 on, C3 on, and
// two A1 offs. In the emulator's four-site array, A1 is site 0 and C3 is site 3.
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

// On SLT1 the C1 switch cannot be reached, so the call fails with the module error and a message.
// power_mask keeps only A1, because a failed switch leaves it unchanged.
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
    // The valid rail used below (3) is refused only because the record is null, which is reported
    // as a missing handle.
    for (int rail : {0, 7, 15, 16, -1})
        EXPECT_EQ(ctrlfpga_switch_power(s.mb(0), rail, 1), E_VEXTREL_WRONG_PARAMETER) << rail;
    EXPECT_EQ(ctrlfpga_switch_power(nullptr, 3, 1), E_VEXTREL_MISSING_HANDLE);
}

// Switching on writes 15 and switching off writes 0. Clearing clk01 makes the switch fail, which
// shows the switch is written through clk01.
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

namespace {

using vemu::kMsgP12vOff;
using vemu::kMsgP12vOn;
using vemu::kMsgP3v3AuxOff;
using vemu::kMsgP3v3AuxOn;
using vemu::kMsgP3v3Off;
using vemu::kMsgP3v3On;

// Message types the emulated management firmware received, in arrival order.
std::vector<uint16_t> requested(const vemu::MotherboardState& state) {
    std::vector<uint16_t> types;
    for (const auto& r : state.firmware->requests()) types.push_back(r.msgtype);
    return types;
}

// The P3V3 rails are switched by firmware messages rather than registers. The second on of P3V3
// sends nothing because its power_mask bit is already set. A refused off returns the mailbox error
// and keeps the bit set.
TEST(ManagedPower, P3v3RailsGoThroughTheManagementController) {
    OneBoard b(variant(MbVariant::general));
    System s(b.tree, 1);
    vextrel_motherboard* mb = s.mb(0);
    ASSERT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_P3V3), E_VEXTREL_OK);
    ASSERT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_P3V3), E_VEXTREL_OK);
    ASSERT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_P3V3_AUX), E_VEXTREL_OK);
    EXPECT_TRUE(b.state->firmware->board().p3v3);
    EXPECT_TRUE(b.state->firmware->board().p3v3_aux);
    EXPECT_EQ(mb->power_mask, (1u << VEXTREL_RAIL_P3V3) | (1u << VEXTREL_RAIL_P3V3_AUX));
    EXPECT_EQ(requested(*b.state), (std::vector<uint16_t>{kMsgP3v3On, kMsgP3v3AuxOn}));

    b.state->firmware->fail_next(kMsgP3v3Off, "E_RAIL_STUCK");
    capture::Scope messages;
    EXPECT_EQ(ctrlfpga_power_off(mb, VEXTREL_RAIL_P3V3), E_VEXTREL_ARM_MBOX_ERROR);
    EXPECT_NE(capture::text().find("mbox_expect_response(P3V3) failed: E_VEXTREL_ARM_MBOX_ERROR"),
              std::string::npos);
    EXPECT_TRUE(mb->power_mask & (1u << VEXTREL_RAIL_P3V3));  // unchanged by the failure
}

// SLT4-R3 site rails go through P12V messages over the housekeeping channel, which has to be
// opened first. Site A3 drives p12v entry 2, and power_mask is not touched. The reply scripted
// below is an acknowledge without the confirming byte, which yields an internal error. The message
// names the rail P12V_B2 for site C3.
TEST(ManagedPower, Slt4R3SiteRailsAreConfirmedByTheController) {
    OneBoard b(variant(MbVariant::slt4_r3));
    System s(b.tree, 1);
    s.start_housekeeping(0);
    vextrel_motherboard* mb = s.mb(0);
    ASSERT_EQ(ctrlfpga_power_on(mb, VEXTREL_RAIL_SITE_A3), E_VEXTREL_OK);
    EXPECT_TRUE(b.state->firmware->board().p12v.at(2));
    EXPECT_EQ(mb->power_mask, 0u);  // this path does not track the rail

    // An acknowledge without the confirming byte does not count as switched.
    b.state->firmware->script_next({vemu::mgmt_packet({kMsgP12vOff, vemu::kMgmtAck, 0, 0}, {})});
    capture::Scope messages;
    EXPECT_EQ(ctrlfpga_power_off(mb, VEXTREL_RAIL_SITE_C3), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_NE(capture::text().find("Voltage P12V_B2 could not be activated!\n"), std::string::npos);
}

// Expected power-down per variant. General writes all four site switches, SLT1 writes only site 0,
// and SLT4-R3 writes none but sends four P12V offs. Every variant then sends P3V3 off followed by
// P3V3_AUX off.
TEST(PowerDown, RailsOfEachVariantInOrder) {
    struct Case {
        MbVariant v;
        std::array<uint16_t, 4> sites_written;  // 1: the site's switch was written
        std::vector<uint16_t> packets;
    } cases[] = {
        {MbVariant::general, {1, 1, 1, 1}, {kMsgP3v3Off, kMsgP3v3AuxOff}},
        {MbVariant::slt1, {1, 0, 0, 0}, {kMsgP3v3Off, kMsgP3v3AuxOff}},
        {MbVariant::slt4_r3,
         {0, 0, 0, 0},
         {kMsgP12vOff, kMsgP12vOff, kMsgP12vOff, kMsgP12vOff, kMsgP3v3Off, kMsgP3v3AuxOff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.v));
        OneBoard b(variant(c.v));
        // Every switch starts on, so a written switch shows as 0.
        {
            std::lock_guard lock(b.state->mu);
            b.state->site_power = {1, 1, 1, 1};
        }
        System s(b.tree, 1);
        // SLT4-R3 sends its P12V packets over the housekeeping channel, so that channel has to be
        // open before the power-down.
        if (c.v == MbVariant::slt4_r3) s.start_housekeeping(0);
        ASSERT_EQ(ctrlfpga_power_down_motherboard(s.mb(0)), E_VEXTREL_OK);
        const auto power = b.state->power();
        for (int site = 0; site < 4; ++site)
            EXPECT_EQ(power[site], c.sites_written[site] ? 0 : 1) << "site " << site;
        EXPECT_EQ(requested(*b.state), c.packets);
    }
}

// P3V3 off is refused, so P3V3_AUX off is never sent and the firmware's error becomes the result.
TEST(PowerDown, TheFirstFailureEndsIt) {
    OneBoard b(variant(MbVariant::slt1));
    System s(b.tree, 1);
    b.state->firmware->fail_next(kMsgP3v3Off, "E_RAIL_STUCK");
    EXPECT_EQ(ctrlfpga_power_down_motherboard(s.mb(0)), E_VEXTREL_ARM_MBOX_ERROR);
    EXPECT_EQ(requested(*b.state), std::vector<uint16_t>{kMsgP3v3Off});
}

}  // namespace

namespace {

// With 1, each motherboard's first two packets must be P3V3_AUX on and then the scan request, in
// that order.
TEST(P3v3AuxAll, EveryMotherboardInOrderThenTheScan) {
    vemu::Tree tree;
    auto states = vemu::add_motherboard_chain(tree, 2, variant(MbVariant::general));
    System s(tree, 2);
    ASSERT_EQ(vextrel_p3v3_aux_all(s.h(), 1), E_VEXTREL_OK);
    for (const auto& state : states) {
        EXPECT_TRUE(state->firmware->board().p3v3_aux);
        // The rail comes first; what the scan asks for is the scan's business.
        const auto types = requested(*state);
        ASSERT_GE(types.size(), 2u);
        EXPECT_EQ(types[0], kMsgP3v3AuxOn);
        EXPECT_EQ(types[1], vemu::kMsgScan);
    }
}

// Messages count motherboards from 1, so the failure on states[1] reads "motherboard 2". A failed
// scan is reported as a scan failure rather than against any one motherboard.
TEST(P3v3AuxAll, FailuresNameTheMotherboardOrTheScan) {
    vemu::Tree tree;
    auto states = vemu::add_motherboard_chain(tree, 2, variant(MbVariant::general));
    System s(tree, 2);
    states[1]->firmware->fail_next(kMsgP3v3AuxOff, "E_RAIL_STUCK");
    capture::Scope messages;
    EXPECT_EQ(vextrel_p3v3_aux_all(s.h(), 0), E_VEXTREL_ARM_MBOX_ERROR);
    EXPECT_NE(capture::text().find(
                  "Could not turn off P3V3_AUX on motherboard 2: E_VEXTREL_ARM_MBOX_ERROR\n"),
              std::string::npos);

    states[0]->firmware->fail_next(vemu::kMsgScan, "E_SCAN_BROKEN");
    EXPECT_EQ(vextrel_p3v3_aux_all(s.h(), 1), E_VEXTREL_ARM_MBOX_ERROR);
    EXPECT_NE(capture::text().find("Scan of all IDPROMs failed: E_VEXTREL_ARM_MBOX_ERROR\n"),
              std::string::npos);
}

}  // namespace
