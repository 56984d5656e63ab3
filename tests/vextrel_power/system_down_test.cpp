// The system power-down on a general motherboard with modules of several families, and during
// an open that has not looked up the management channels yet.
#include <gtest/gtest.h>

#include "emu/i2c_temp16.h"
#include "power_fixture.h"
#include "vextrel/errors.h"
#include "vextrel/plugin.h"
#include "vextrel/up_down.h"

namespace powertest {
namespace {

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

std::vector<int32_t> g_callbacks;
int32_t g_before_result = E_VEXTREL_OK;

// Returns g_before_result only for the before-down callback type and E_VEXTREL_OK for every other
// type, so a test can make the before-down step alone fail.
int32_t on_callback(vextrel_handle*, int32_t func_type, quelt_domain*) {
    g_callbacks.push_back(func_type);
    return func_type == VEXTREL_CALLBACK_BEFORE_DOWN ? g_before_result : E_VEXTREL_OK;
}

class SystemDown : public PowerSystem {
  protected:
    void SetUp() override {
        // Both globals are reset before each test, so every test starts with no recorded callbacks
        // and a before-down callback that succeeds.
        g_callbacks.clear();
        g_before_result = E_VEXTREL_OK;
        // Two sensors sit on bus 4, and module PROMs sit at 0x50 on sites 0, 1 and 2. Only site 1
        // holds a family that has no power-down of its own.
        sys.i2c(0)
            .add({4, 0x18}, std::make_shared<vemu::I2cTempSensor>())
            .add({4, 0x19}, std::make_shared<vemu::I2cTemp16Sensor>())
            .add_prom({0, 0, 0x50}, module_prom(32))     // zeta module on site 0
            .add_prom({1, 0, 0x50}, module_prom(2))      // a family without its own power-down
            .add_prom({2, 0, 0x50}, module_prom(1024));  // kappa module on site 2
        // Site 0 gets devices at 0x20 and 0x22. Site 2 gets 0x20 and 0x21, which does not give its
        // module a controller.
        add_device({0, 0, 0}, 0x20);
        add_device({0, 0, 0}, 0x22);
        add_device({2, 0, 0}, 0x20);
        add_device({2, 0, 0}, 0x21);  // no module controller: the kappa module is left alone
    }
    // Unloading after each test stops callbacks registered in one test from reaching vextrel_down
    // in the next.
    void TearDown() override { plugin_unload_all(h()); }
    void register_callbacks() {
        // Type 1 is registered as well. The first test records only {3, 4} during the down, so the
        // type-1 callback is not run by vextrel_down.
        for (int32_t t :
             {int32_t{VEXTREL_CALLBACK_BEFORE_DOWN}, int32_t{VEXTREL_CALLBACK_AFTER_DOWN}, 1}) {
            ASSERT_EQ(vextrel_plugin_register_general_callback(h(), t, on_callback), E_VEXTREL_OK);
        }
    }
    // Counts how many requests of one message type reached entry 0 of the emulated system.
    size_t firmware_requests(uint16_t msgtype) { return sys.requests(0, msgtype); }
};

TEST_F(SystemDown, LinksModulesThenBoard) {
    start();
    register_callbacks();
    set_register(mb()->clk45, 18, 0x0001);  // site power on
    // The result is thrown away here. Only the writes returned by the next ctrl_writes() call,
    // after vextrel_down, are checked.
    ctrl_writes();
    ASSERT_EQ(vextrel_down(h()), E_VEXTREL_OK);
    // The before-down callback (3) runs first and the after-down callback (4) runs second, each
    // exactly once.
    EXPECT_EQ(g_callbacks, (std::vector<int32_t>{3, 4}));
    // Two links are switched to 0: 13 first, then 10.
    EXPECT_EQ(ctrl_writes(), (Writes{{13, 0}, {10, 0}}));
    // These four journal lines come only from the powered sites. With register 18 at zero the
    // journal stays empty.
    EXPECT_EQ(journal->take(),
              (Lines{"22: 02 00 00", "22: 02 00 08", "22: 02 00 0c", "22: 02 00 0e"}));
    const std::string text = capture::text();
    EXPECT_NE(text.find("QUELT disabled for all user FPGAs on motherboard_1\n"), std::string::npos);
    EXPECT_NE(text.find("No power down routine found for FPGA module: "), std::string::npos);
    EXPECT_EQ(firmware_requests(vemu::kMsgP3v3Off), 1u);
    EXPECT_EQ(firmware_requests(vemu::kMsgP3v3AuxOff), 1u);
}

TEST_F(SystemDown, UnpoweredSitesKeepModulesUntouched) {
    start();
    // With no site powered, no module is touched, yet the board still gets its one kMsgP3v3Off
    // request.
    set_register(mb()->clk45, 18, 0x0000);
    ASSERT_EQ(vextrel_down(h()), E_VEXTREL_OK);
    EXPECT_TRUE(journal->take().empty());
    EXPECT_EQ(firmware_requests(vemu::kMsgP3v3Off), 1u);
}

TEST_F(SystemDown, FailingBeforeCallbackStopsEverything) {
    start();
    register_callbacks();
    // Any non-zero value counts as a failure. The down reports E_VEXTREL_PLUGIN_CALL_ERROR rather
    // than 5, skips the after-down callback, and sends no write or power request.
    g_before_result = 5;
    EXPECT_EQ(vextrel_down(h()), E_VEXTREL_PLUGIN_CALL_ERROR);
    EXPECT_EQ(g_callbacks, (std::vector<int32_t>{3}));
    EXPECT_TRUE(ctrl_writes().empty());
    EXPECT_EQ(firmware_requests(vemu::kMsgP3v3Off), 0u);
    EXPECT_NE(capture::text().find("Plugin callback function(s) failed: "
                                   "E_VEXTREL_PLUGIN_CALL_ERROR\n"),
              std::string::npos);
}

TEST_F(SystemDown, UnknownRevisionReportedAndBoardStillPoweredDown) {
    start(5);
    // Only link 13 is written before the expander step fails on the unrecognised revision. The
    // board power-off request is still sent, and the unknown-type status is returned.
    EXPECT_EQ(vextrel_down(h()), E_VEXTREL_UNKNOWN_MOTHERBOARD_TYPE);
    EXPECT_EQ(ctrl_writes(), (Writes{{13, 0}}));
    EXPECT_NE(
        capture::text().find("QUELT expander disable failed. Not recognized Motherboard version\n"),
        std::string::npos);
    EXPECT_EQ(firmware_requests(vemu::kMsgP3v3Off), 1u);
}

TEST_F(SystemDown, DuringOpenOnlyLinksAreSwitched) {
    start();
    // The records as the open has them when a controller FPGA fails to initialise: the
    // controller found, nothing else looked up, no revision read yet.
    vextrel_motherboard* m = mb();
    // The controller pointer is saved so it can be put back after vextrel_mb_record_init resets
    // the record.
    quelt_module* ctrl = m->ctrl;
    std::free(m->arm_fw_rev);
    vextrel_mb_record_init(m, h(), 0);
    m->ctrl = ctrl;
    // If the total is unchanged after the down, no request of any type was sent.
    const size_t before = sys.all_requests();
    ASSERT_EQ(vextrel_down(h()), E_VEXTREL_OK);
    EXPECT_EQ(ctrl_writes(), (Writes{{13, 0}, {10, 0}}));
    EXPECT_EQ(sys.all_requests(), before);
    EXPECT_NE(capture::text().find("Power down of motherboard_1 skipped: its management channel "
                                   "is not set up\n"),
              std::string::npos);
}

TEST_F(SystemDown, SimulationSwitchesLinksOnly) {
    start();
    register_callbacks();
    // In simulation mode no callback runs and no request is sent, but both links are still
    // switched.
    h()->simulation = 1;
    const size_t before = sys.all_requests();
    ASSERT_EQ(vextrel_down(h()), E_VEXTREL_OK);
    EXPECT_TRUE(g_callbacks.empty());
    EXPECT_EQ(ctrl_writes(), (Writes{{13, 0}, {10, 0}}));
    EXPECT_EQ(sys.all_requests(), before);
    EXPECT_NE(capture::text().find(
                  "Skipping system power down because we are running in simulation mode\n"),
              std::string::npos);
}

}  // namespace
}  // namespace powertest
