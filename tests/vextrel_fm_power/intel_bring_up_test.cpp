// A zeta module brought up from its configuration file by the whole bring-up: the emulated
// module's FM controller receives the design named by LIBVEXTREL_ZETA_CTRL_BITFILE and the
// module's settings before the first supply, and the user FPGA its bitstream only afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/bitstreams.h"
#include "support/system_fixture.h"
#include "vextrel/log.h"
#include "vextrel/pmbus.h"
#include "vextrel/up.h"

namespace {

using Event = vemu::I2cFmController::Event;

// The connectors of family bit 32, each with the three keys the family needs; TA2's
// calibration resistor is 240R.
std::string zeta_module(const std::string& bitstream) {
    std::string text =
        "fpga_module_ta3 = { type = \"FM-F5\"; speed_grade = 2; temp_grade = \"E\"; "
        "mgt_speed_grade = 1; gxb_supply_voltage = \"P1V1\"; bitstream = \"" +
        bitstream + "\"; ";
    for (const char* c : {"ta1", "ta2", "tb1", "tb2", "ba1", "ba2", "bb1", "bb2"}) {
        const std::string name = c;
        text += "v_io_" + name + " = \"AUTO\"; vref_source_" + name + " = \"FM\"; oct_resistor_" +
                name + " = \"" + (name == "ta2" ? "240R" : "100R") + "\"; ";
    }
    return text + "}; ";
}

class IntelBringUp : public testsupport::SystemTest {
  protected:
    ~IntelBringUp() override { unsetenv("LIBVEXTREL_ZETA_CTRL_BITFILE"); }
    testsupport::TempFile controller_bit{testsupport::make_bitstream({.seed = 3}), ".bit"};
    testsupport::TempFile user_rbf{testsupport::make_bitstream({.seed = 4}), ".rbf"};
};

TEST_F(IntelBringUp, ControllerDesignAndSettingsBeforeSuppliesUserBitstreamAfter) {
    vemu::SystemOptions o;
    // Site 2 (TA3): the lock module sits at 01, where site 0's configuration interface would be.
    o.fpga_modules = {{0, 2, "FM-F5", {}}};
    serve(o);
    const std::string config =
        "system_configuration = { sysconfig_match = \"EXACT\"; fpga_speedgrade_match = \"FIT\"; "
        "motherboard_1 = { type = \"SLT4-R1\"; " +
        zeta_module(user_rbf.path()) + "}; };\n";
    ASSERT_EQ(open(config), E_VEXTREL_OK) << capture::text();
    setenv("LIBVEXTREL_ZETA_CTRL_BITFILE", controller_bit.path(), 1);
    ASSERT_EQ(vextrel_system_up(h_), E_VEXTREL_OK) << capture::text();

    vemu::FpgaModule& m = system_.fpga_modules[0];
    uint64_t loaded = 0, configured = 0, last_setting = 0;
    for (const Event& e : m.controller->events()) {
        if (e.kind == Event::Kind::design_loaded && !loaded) loaded = e.order;
        if (e.kind == Event::Kind::user_fpga_configured && !configured) configured = e.order;
        if (e.kind == Event::Kind::write && e.reg >= 0x20 && e.reg < 0x60) last_setting = e.order;
    }
    uint64_t first_supply = 0;
    for (const auto& w : m.expanders.at(0x22)->stamped_writes()) {
        if ((w.word & 0x0008) && !first_supply) first_supply = w.order;  // the AUX supply
    }
    ASSERT_NE(loaded, 0u);
    EXPECT_LT(loaded, last_setting);
    EXPECT_LT(last_setting, first_supply);
    EXPECT_LT(first_supply, configured);
    EXPECT_EQ(m.controller->bytes()[0x22], 1);  // oct_resistor_ta2: 240R
    EXPECT_EQ(m.controller->bytes()[0x21], 0);  // oct_resistor_ta1: 100R
    EXPECT_EQ(m.converters.at(0x31)->value(0, 0x21), pmbus_value_to_linear16(1.1));
    EXPECT_EQ(m.converters.at(0x32)->value(0, 0x21), pmbus_value_to_linear16(1.1));
    std::lock_guard lock(m.config_ports[0]->mu);
    EXPECT_EQ(m.config_ports[0]->phase, vemu::ConfigPortState::Phase::configured);
}

}  // namespace
