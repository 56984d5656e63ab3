// The emulator builds a system from the host's configuration file with the extension boards of
// its x_board_list where their positions put them, the module's stacking connectors TA0 and TB0
// included, so the host's check of the configuration against the boards found passes.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "emu/description.h"
#include "support/system_fixture.h"
#include "vextrel/up.h"

namespace {

// A delta module (it has TA0 and TB0) in TA1, a board on each of TA0 and TB0, a third board on
// the top connector of the one on TA0, and a cable from TB1 of the module to TA2.
std::string configuration() {
    std::string module = "fpga_module_ta1 = { type = \"FM-L1\"; speed_grade = 2; ";
    for (const char* c : {"ta0", "ta1", "ta2", "tb0", "tb1", "tb2", "ba0", "ba1", "ba2", "bb0",
                          "bb1", "bb2", "ta1v1", "ta2v1"})
        module += std::string("v_io_") + c + " = \"AUTO\"; ";
    module += "}; ";
    const auto board = [](const char* name, const char* position, const char* tops) {
        return std::string(name) + " = { type = \"BOARD\"; vendor = \"vextrel\"; name = \"EB-" +
               name + "\"; size = \"A1A1\"; positions = [ \"" + position + "\" ]; " + tops +
               " v_io_ba1 = \"AUTO\"; }; ";
    };
    return "system_configuration = { sysconfig_match = \"EXACT\"; fpga_speedgrade_match = "
           "\"FIT\"; motherboard_1 = { type = \"SLT4-R1\"; " +
           module + "}; x_board_list = [ \"on_ta0\", \"on_tb0\", \"stacked\", \"link\" ]; " +
           board("on_ta0", "motherboard_1.TA1.TA0", "top_connectors = [ \"a1\" ];") +
           board("on_tb0", "motherboard_1.TA1.TB0", "") + board("stacked", "on_ta0.TA1.TA1", "") +
           "link = { type = \"CABLE\"; vendor = \"vextrel\"; name = \"CBL-LINK\"; size = "
           "\"A1A1\"; positions = [ \"motherboard_1.TA1.TB1\", \"motherboard_1.TA1.TA2\" ]; "
           "v_io = \"AUTO\"; }; };\n";
}

class BoardPlacement : public testsupport::SystemTest {
  protected:
    std::string file(const std::string& text) {
        const std::string path = (dir_ / "placed.cfg").string();
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(BoardPlacement, XBoardListBoardsSitWhereTheirPositionsSay) {
    const vemu::ConfiguredSystem c = vemu::system_from_configuration(file(configuration()));
    ASSERT_EQ(c.options.x_boards.size(), 5u);  // three boards and two cable ends
    serve(c.options);
    // The PROMs where the management controller reports the connectors: TA0 (path byte 14),
    // TB0 (16), the board one level above the TA0 board, and the cable ends on TB1 and TA2.
    const vemu::I2cPath proms[] = {
        {0, 0, 14, 0x50}, {0, 0, 16, 0x50}, {0, 0, 1, 1, 0x50}, {0, 2, 0x50}, {0, 1, 0x50}};
    for (const vemu::I2cPath& p : proms) EXPECT_NE(system_.i2c[0]->find(p), nullptr) << int(p[2]);
    ASSERT_EQ(open(configuration()), E_VEXTREL_OK) << capture::text();
    EXPECT_EQ(vextrel_check_config(h_), E_VEXTREL_OK) << capture::text();
}

TEST_F(BoardPlacement, PositionsTheEmulatorCannotPlaceAreRefused) {
    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"motherboard_1.TA1.TA0", "motherboard_1.TX1.TA0"},
        {"motherboard_1.TA1.TA0", "motherboard_1.TA1.TA0*X2"},
        {"on_ta0.TA1.TA1", "nowhere.TA1.TA1"},
        {"\"CABLE\"", "\"WIRE\""},
    };
    for (const auto& c : cases) {
        std::string text = configuration();
        text.replace(text.find(c.from), std::string(c.from).size(), c.to);
        EXPECT_THROW(vemu::system_from_configuration(file(text)), std::runtime_error) << c.to;
    }
}

}  // namespace
