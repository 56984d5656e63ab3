// Modules of the three families that share the layout of mu's I/O supplies come up from their
// configuration file: mu (bit 16), delta (bit 2048) and lambda (bit 4096), each with a v_io key
// for every connector its family has.
#include <gtest/gtest.h>

#include <string>

#include "support/system_fixture.h"
#include "vextrel/log.h"
#include "vextrel/pmbus.h"
#include "vextrel/up.h"

namespace {

using testsupport::contains;

constexpr uint8_t kVoutCommand = 0x21;

// A module section with `ta1` at `ta1_vio` and every other connector on AUTO.
std::string module(const char* site, const char* product, const char* ta1_vio, const char* others) {
    std::string text = std::string("fpga_module_") + site + " = { type = \"" + product +
                       "\"; speed_grade = 2; v_io_ta1 = \"" + ta1_vio + "\"; ";
    for (std::string rest = others; !rest.empty();) {
        const size_t end = rest.find(' ');
        text += "v_io_" + rest.substr(0, end) + " = \"AUTO\"; ";
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
    }
    return text + "}; ";
}

class FamilyBringUp : public testsupport::SystemTest {};

TEST_F(FamilyBringUp, MuDeltaAndLambdaModulesComeUp) {
    vemu::SystemOptions o;
    o.fpga_modules = {{0, 0, "FM-E3", {}}, {0, 1, "FM-L1", {}}, {0, 2, "FM-M1", {}}};
    serve(o);
    const std::string config =
        "system_configuration = { sysconfig_match = \"EXACT\"; fpga_speedgrade_match = \"FIT\"; "
        "motherboard_1 = { type = \"SLT4-R1\"; " +
        module("ta1", "FM-E3", "P1V5", "ta2 tb1 tb2 bb1 bb2") +
        module("tc1", "FM-L1", "P1V2", "ta0 ta2 tb0 tb1 tb2 ba0 ba1 ba2 bb0 bb1 bb2 ta1v1 ta2v1") +
        module("ta3", "FM-M1", "P2V5", "ta2 tb1 tb2") + "}; };\n";
    ASSERT_EQ(open(config), E_VEXTREL_OK) << capture::text();
    vextrel_set_debug_mask(VEXTREL_DEBUG_SYSTEM);
    const int32_t s = vextrel_system_up(h_);
    vextrel_set_debug_mask(0);
    ASSERT_EQ(s, E_VEXTREL_OK) << capture::text();
    // TA1 of each module runs from PVIO converter 0x43, page 1.
    const double ta1[] = {1.5, 1.2, 2.5};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(system_.fpga_modules[i].converters.at(0x43)->value(1, kVoutCommand),
                  pmbus_value_to_linear16(ta1[i]))
            << i;
    }
    // mu's sequence: its second expander at 0x25 ends with TA1 running from the module.
    EXPECT_TRUE(system_.fpga_modules[0].expanders.at(0x25)->outputs() & 0x0010);
    // mu gets its bottom connectors too and leaves them to the module.
    EXPECT_TRUE(contains(capture::text(), "  processing connector <BB1> (psu=-1)\n"))
        << capture::text();
    EXPECT_TRUE(contains(capture::text(), "  Enable PVIO PSU\n"));
}

}  // namespace
