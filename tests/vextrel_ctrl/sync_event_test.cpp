// Synchronisation events: sent only to a running clock, on every variant and every way a board
// reports the state of a clock.
#include <gtest/gtest.h>

#include "ctrl_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"

namespace {

using ctrltest::OneBoard;
using ctrltest::System;
using ctrltest::variant;
using vemu::ClockRun;
using vemu::MbVariant;

TEST(SyncEvent, ToolSequenceReachesRegisters26To32) {
    OneBoard b(variant(MbVariant::general));
    System s(b.tree, 1);
    for (int clock = 1; clock <= 4; ++clock)
        ASSERT_EQ(vextrel_acm_sync_event(s.h(), 0, clock, VEXTREL_SYNC_RESET_0), E_VEXTREL_OK);
    // Each event is recorded as clock and code in call order, and VEXTREL_SYNC_RESET_0 reaches the
    // controller as code 2.
    const std::vector<vemu::SyncEvent> want = {{1, 2}, {2, 2}, {3, 2}, {4, 2}};
    EXPECT_EQ(b.state->events(), want);
}

// The emulated controller knows the codes of its event table, 2 to 7, and the clock managers'
// start, 1; every other code, plain or masked, is flagged, so a host that maps an event name to
// a wrong code cannot pass unseen.
TEST(SyncEvent, ControllerFlagsCodesOutsideItsTable) {
    OneBoard b(variant(MbVariant::general));
    System s(b.tree, 1);
    // The host returns OK for every code from 0 to 255, so only the emulated controller's list of
    // unknown events tells a wrong code apart.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 255})
        ASSERT_EQ(vextrel_acm_sync_event(s.h(), 0, 3, code), E_VEXTREL_OK) << code;
    ASSERT_EQ(vextrel_acm_sync_event_mask(s.h(), 0, 3, 1, 63, 1), E_VEXTREL_OK);
    ASSERT_EQ(vextrel_acm_sync_event_mask(s.h(), 0, 3, 9, 1, 0), E_VEXTREL_OK);
    // Only 0, 8, 255 and the second masked call are flagged; that call is recorded as code 9 with
    // bit 8 set, 9 | 1 << 8 = 265.
    const std::vector<vemu::SyncEvent> unknown = {{3, 0}, {3, 8}, {3, 255}, {3, 9 | 1 << 8}};
    EXPECT_EQ(b.state->unknown_events(), unknown);
    // Flagged codes still count as sent: ten plain calls plus two masked ones make 12.
    EXPECT_EQ(b.state->events().size(), 12u);
}

// Refusals return E_VEXTREL_WRONG_CLOCKFREQUENCY and name the clock. A revision-409 controller is
// judged by the measured frequency, so a running clock at 500 Hz is refused as OFF. SLT4-R3
// reports a clock in reset as OFF.
TEST(SyncEvent, ClockStateDecidesOnEveryVariant) {
    struct Case {
        const char* name;
        MbVariant v;
        uint32_t ctrl_rev;  // 0: the variant's default (reports clock states)
        int clock;
        ClockRun run;
        uint32_t hz;
        int32_t status;
        const char* text;  // expected in the messages when refused
    } cases[] = {
        {"general running", MbVariant::general, 0, 3, ClockRun::running, 50000000, E_VEXTREL_OK,
         nullptr},
        {"general reset", MbVariant::general, 0, 2, ClockRun::reset, 50000000,
         E_VEXTREL_WRONG_CLOCKFREQUENCY, "motherboard_1.clock_2 is in state RESET.\n"},
        {"general off", MbVariant::general, 0, 5, ClockRun::off, 0, E_VEXTREL_WRONG_CLOCKFREQUENCY,
         "motherboard_1.clock_5 is in state OFF.\n"},
        {"old controller measures", MbVariant::general, 409, 4, ClockRun::running, 50000000,
         E_VEXTREL_OK, nullptr},
        {"old controller, slow clock", MbVariant::general, 409, 6, ClockRun::running, 500,
         E_VEXTREL_WRONG_CLOCKFREQUENCY, "in state OFF"},
        {"old controller, stopped clock", MbVariant::general, 409, 7, ClockRun::off, 0,
         E_VEXTREL_WRONG_CLOCKFREQUENCY, "in state OFF"},
        {"SLT4-R3 running", MbVariant::slt4_r3, 0, 6, ClockRun::running, 1, E_VEXTREL_OK, nullptr},
        {"SLT4-R3 in reset", MbVariant::slt4_r3, 0, 1, ClockRun::reset, 0,
         E_VEXTREL_WRONG_CLOCKFREQUENCY, "motherboard_1.clock_1 is in state OFF.\n"},
        {"SLT1 never asks", MbVariant::slt1, 0, 2, ClockRun::off, 0, E_VEXTREL_OK, nullptr},
        {"clock 0 always runs", MbVariant::general, 0, 0, ClockRun::off, 0, E_VEXTREL_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own board, and set_clock runs before the System is built, so no
        // clock state carries over from an earlier case.
        OneBoard b(variant(c.v, c.ctrl_rev));
        b.state->set_clock(c.clock, c.run, c.hz);
        System s(b.tree, 1);
        // Collects the host's messages for this case only, so the text checked after a refusal
        // comes from this call.
        capture::Scope messages;
        EXPECT_EQ(vextrel_acm_sync_event(s.h(), 0, c.clock, VEXTREL_SYNC_STROBE1_1), c.status);
        if (c.status == E_VEXTREL_OK) {
            const std::vector<vemu::SyncEvent> want = {{c.clock, VEXTREL_SYNC_STROBE1_1}};
            EXPECT_EQ(b.state->events(), want);
        } else {
            // A refused event must not reach the controller at all, not even as an unknown code.
            EXPECT_TRUE(b.state->events().empty());
            EXPECT_NE(capture::text().find(c.text), std::string::npos) << capture::text();
        }
    }
}

TEST(SyncEvent, MuxFromAnotherSourceCountsAsOff) {
    OneBoard b(variant(MbVariant::general, 409));
    System s(b.tree, 1);
    // Writing 1 at offset 2 + 3 of the CLK01 port, paired here with clock 3, moves its mux to
    // another source. The host then refuses the clock as off, even on this measuring controller.
    s.emu().tree().set_regif_value(vemu::mb_addr(0, VEXTREL_PORT_CLK01), 2 + 3, 1);
    EXPECT_EQ(vextrel_acm_sync_event(s.h(), 0, 3, VEXTREL_SYNC_RESET_1),
              E_VEXTREL_WRONG_CLOCKFREQUENCY);
    EXPECT_TRUE(b.state->events().empty());
}

TEST(SyncEvent, BadArgumentsAreRefusedBeforeAnyAccess) {
    OneBoard b(variant(MbVariant::general));
    System s(b.tree, 1);
    capture::Scope messages;
    // Counts bus accesses so the test can show that every refusal below is decided from the
    // arguments alone.
    const size_t before = s.accesses();
    EXPECT_EQ(vextrel_acm_sync_event(s.h(), 0, 8, 2), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_NE(capture::text().find("Invalid clock #8\n"), std::string::npos);
    // 256 and 65536 would wrap to clock 0 and motherboard 0 if they were narrowed first.
    EXPECT_EQ(vextrel_acm_sync_event(s.h(), 0, 256, 2), E_VEXTREL_WRONG_PARAMETER);
    // The system has one motherboard, so index 1 and the unnarrowed 65536 both find no handle.
    EXPECT_EQ(vextrel_acm_sync_event(s.h(), 65536, 1, 2), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(vextrel_acm_sync_event(s.h(), 1, 1, 2), E_VEXTREL_MISSING_HANDLE);
    // A code above 255 is refused here, while 255 itself was accepted above.
    EXPECT_EQ(vextrel_acm_sync_event(s.h(), 0, 1, 0x102), E_VEXTREL_WRONG_PARAMETER);
    // A null handle gives E_VEXTREL_MISSING_HANDLE here, but vextrel_acm_get_clock_state answers
    // E_VEXTREL_WRONG_PARAMETER for the same input.
    EXPECT_EQ(vextrel_acm_sync_event(nullptr, 0, 1, 2), E_VEXTREL_MISSING_HANDLE);
    EXPECT_EQ(s.accesses(), before);
    EXPECT_TRUE(b.state->events().empty());
}

TEST(ClockState, ReportsOffRunningAndReset) {
    OneBoard b(variant(MbVariant::general));
    // Only clocks 1 and 2 are changed; clocks 0 and 3 keep the default running state.
    b.state->set_clock(1, ClockRun::reset, 0);
    b.state->set_clock(2, ClockRun::off, 0);
    System s(b.tree, 1);
    const uint8_t want[4] = {VEXTREL_CLOCK_RUNNING, VEXTREL_CLOCK_IN_RESET, VEXTREL_CLOCK_OFF,
                             VEXTREL_CLOCK_RUNNING};
    for (int c = 0; c < 4; ++c) {
        // Starts at 9, a value outside the three states, so a call that never writes the output
        // cannot pass.
        uint8_t state = 9;
        ASSERT_EQ(vextrel_acm_get_clock_state(s.h(), 0, c, &state), E_VEXTREL_OK);
        EXPECT_EQ(state, want[c]) << "clock " << c;
    }
    uint8_t state = 0;
    // Clock 8 is out of range here too, the same limit as in the sync-event checks.
    EXPECT_EQ(vextrel_acm_get_clock_state(s.h(), 0, 8, &state), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(vextrel_acm_get_clock_state(s.h(), 0, 1, nullptr), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(vextrel_acm_get_clock_state(nullptr, 0, 1, &state), E_VEXTREL_WRONG_PARAMETER);
}

}  // namespace
