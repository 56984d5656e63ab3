// Extension boards and cables stacked on an FPGA module: the bring-up links them to what they
// are plugged onto, matches them with "system_configuration.x_board_list", gives every stack and
// cable one I/O voltage, and rejects what does not fit before any supply is switched on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "up_stack_fixture.h"
#include "vextrel/idprom.h"
#include "vextrel/up.h"
#include "vextrel/up_down.h"

namespace {

using testsupport::contains;
using upstack::make_fm_v4;

// A board of size A1A2 on connectors ta1 and ta2 of the module in site TA1, both passed on to
// its top connectors.
vemu::XBoardSpec base_board() {
    vemu::XBoardSpec b;
    b.name = "EB-BASE";
    b.size = "A1A2";
    b.serial = "EB-0001";
    b.top_connectors = {"a1", "a2"};
    return b;
}

// A board of size A1A1 on top connector a2 of the base board, taking 1.2 V to 1.5 V.
vemu::XBoardSpec stacked_board() {
    vemu::XBoardSpec b;
    b.connector = "ta2";
    b.level = 2;
    b.name = "EB-TOP";
    b.serial = "EB-0002";
    b.millivolt_max = 1500;
    b.millivolt_default = 1500;
    return b;
}

vemu::XBoardSpec split_half(const char* connector, const char* serial) {
    vemu::XBoardSpec b;
    b.connector = connector;
    b.board_type = IDPROM_BOARD_CABLE_V2;
    b.name = "CBL-V2-SPLIT";
    b.size = "A1A1V2";
    b.serial = serial;
    b.connector_type = 2;
    return b;
}

const std::string kBase =
    "eb_base = { type = \"BOARD\"; vendor = \"vextrel\"; name = \"EB-BASE\"; size = \"A1A2\"; "
    "positions = [\"motherboard_1.TA1.TA1\", \"motherboard_1.TA1.TA2\"]; "
    "top_connectors = [\"a1\", \"a2\"]; v_io_ba1 = \"AUTO\"; v_io_ba2 = \"AUTO\"; };";
const std::string kTop =
    "eb_top = { type = \"BOARD\"; vendor = \"vextrel\"; name = \"EB-TOP\"; size = \"A1A1\"; "
    "positions = [\"eb_base.TA1.TA2\"]; v_io_ba1 = \"AUTO\"; };";
const std::string kBoth = "x_board_list = [\"eb_base\", \"eb_top\"]; " + kBase + kTop;
const std::string kCable =
    "x_board_list = [\"cable\"]; cable = { type = \"CABLE\"; vendor = \"vextrel\"; "
    "name = \"CBL-V2-SPLIT\"; size = \"A1A1V2\"; "
    "positions = [\"motherboard_1.TA1.TB1V2\", \"motherboard_1.TA1.TA1V2\"]; v_io = \"AUTO\"; };";

class UpXboard : public upstack::UpStack {};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// A board on the module with another board on its top connector: both are linked, matched with
// the file, and the stack on ta2 gets the highest voltage that every board of it takes.
TEST_F(UpXboard, BringsUpAStackOfBoardsOnAModule) {
    serve_boards({base_board(), stacked_board()});
    ASSERT_EQ(open_with(kBoth), E_VEXTREL_OK) << log();
    ASSERT_EQ(vextrel_system_up(h_), E_VEXTREL_OK) << log();
    EXPECT_TRUE(powered());
    EXPECT_TRUE(contains(log(), "Linking all top/bottom connector...\n"));
    EXPECT_TRUE(contains(log(), "The following EBs and CABLEs were identified:\n"));
    EXPECT_TRUE(contains(log(), "[vextrel] EB-TOP (Serial-no: EB-0002)")) << log();
    EXPECT_TRUE(contains(log(), "    on top of [vextrel] EB-BASE (Serial-no: EB-0001)\n"));
    EXPECT_TRUE(contains(line_with("VIO voltage for connector <MB1 TA1 "), "1800mV")) << log();
    EXPECT_TRUE(contains(line_with("VIO voltage for connector <MB1 TA2 "), "1500mV")) << log();
    EXPECT_TRUE(contains(log(), "Done.\n"));
    EXPECT_EQ(vextrel_down(h_), E_VEXTREL_OK);
    EXPECT_FALSE(powered());
}

struct Mismatch {
    const char* name;
    std::vector<vemu::XBoardSpec> boards;
    std::string config;
    const char* ta2;  // the module's configured ta2 voltage
    int32_t status;
    const char* message;
};

vemu::XBoardSpec with(vemu::XBoardSpec b, void (*change)(vemu::XBoardSpec&)) {
    change(b);
    return b;
}

std::vector<Mismatch> mismatches() {
    return {
        {"ProvidesPvioHigherUp",
         {base_board(), with(stacked_board(), [](vemu::XBoardSpec& b) { b.provides_pvio = true; })},
         kBoth,
         "AUTO",
         E_VEXTREL_VIO_INVALID_VALUE,
         "  provides it's own PVIO which is not allowed. Only extension boards which are plugged "
         "directly\n"},
        {"OnAnEmptySite",
         {with(base_board(), [](vemu::XBoardSpec& b) { b.site = 1; })},
         "",
         "AUTO",
         E_VEXTREL_CONNECTOR_NOT_DETERMINED,
         "is plugged onto an empty FPGA-module site"},
        {"ConnectorTypeDiffers",
         {with(base_board(), [](vemu::XBoardSpec& b) { b.board_type = 8, b.connector_type = 1; })},
         "",
         "AUTO",
         E_VEXTREL_CONNECTOR_NOT_DETERMINED,
         "but it is plugged onto a connector of type V0"},
        {"NotOnATopConnector",
         {base_board(), with(stacked_board(), [](vemu::XBoardSpec& b) { b.connector = "tb1"; })},
         "",
         "AUTO",
         E_VEXTREL_CONNECTOR_NOT_DETERMINED,
         "is not plugged onto a top connector"},
        {"ConfiguredNameDiffers",
         {base_board()},
         "x_board_list = [\"eb_base\"]; " + replaced(kBase, "\"EB-BASE\"", "\"EB-OTHER\""),
         "AUTO",
         E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
         "The name <EB-OTHER> of <system_configuration.eb_base> does not match the real board"},
        {"NoBoardAtThePosition",
         {base_board()},
         "x_board_list = [\"eb_base\"]; " +
             replaced(replaced(kBase, ".TA1.TA1\"", ".TA1.TB1\""), ".TA1.TA2\"", ".TA1.TB2\""),
         "AUTO",
         E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
         "The real system does not have the board <system_configuration.eb_base> at "
         "<motherboard_1.TA1.TB1>"},
        {"TopConnectorsDiffer",
         {base_board()},
         "x_board_list = [\"eb_base\"]; " + replaced(kBase, "[\"a1\", \"a2\"]", "[\"a1\"]"),
         "AUTO",
         E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
         "The number of top connectors <1>"},
        {"SplitCableWithoutCounterpart",
         {split_half("ta1v2", "CBL0001_TB1V2"), split_half("tb1v2", "CBL0002_TA1V2")},
         "",
         "AUTO",
         E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
         "Could not determine the right counterpart for CBL-V2-SPLIT - CBL0001_TB1V2 is "
         "located!\n"},
        {"SplitCableWithoutPosition",
         {split_half("ta1v2", "CBL0001")},
         "",
         "AUTO",
         E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
         "Could not determine on which board CBL-V2-SPLIT - CBL0001 is located!\n"},
        // An interconnection board joins ta1 and ta2 of the module, which the file sets apart.
        {"InterconnectionJoinsTwoVoltages",
         {with(base_board(), [](vemu::XBoardSpec& b) { b.interconnection = true; })},
         "",
         "P2V5",
         E_VEXTREL_VIO_INVALID_VALUE,
         "differs from the VIO of"},
    };
}

class UpXboardMismatch : public UpXboard, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(UpXboardMismatch, IsReportedBeforeAnySupplyIsSwitchedOn) {
    const Mismatch& m = GetParam();
    serve_boards(m.boards);
    ASSERT_EQ(open_with(m.config, "P1V8", m.ta2), E_VEXTREL_OK) << log();
    EXPECT_EQ(vextrel_system_up(h_), m.status) << log();
    EXPECT_TRUE(contains(log(), m.message)) << log();
    EXPECT_FALSE(contains(log(), "Power up and configure system...")) << log();
    EXPECT_FALSE(powered());
}

INSTANTIATE_TEST_SUITE_P(Checks, UpXboardMismatch, ::testing::ValuesIn(mismatches()),
                         [](const auto& info) { return std::string(info.param.name); });

// What the PROM check refuses, with the status of its kind: a module product no power sequence
// knows is a PROM entry the system cannot use; a system without any motherboard PROM is the
// critical error, whatever the motherboard records say.
struct PromCase {
    const char* name;
    vemu::I2cPath path;
    void (*change)(idprom&);
    int32_t status;
    const char* message;
};

class UpPromCheck : public UpXboard, public ::testing::WithParamInterface<PromCase> {};

TEST_P(UpPromCheck, RefusesWithItsStatus) {
    const PromCase& c = GetParam();
    serve_boards({});
    change_prom(c.path, c.change);
    ASSERT_EQ(open_with(""), E_VEXTREL_OK) << log();
    EXPECT_EQ(xr_vextrel_up(h_, 1, 0, 0, 0, 0, 0, 0), c.status) << log();
    EXPECT_TRUE(contains(log(), c.message)) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Checks, UpPromCheck,
    ::testing::Values(
        PromCase{"UnsupportedProduct",
                 {0, 0, 0x50},
                 [](idprom& r) { std::strcpy(r.name, "FM-ZZ"); },
                 E_VEXTREL_IDPROM_WRONG_ENTRY,
                 "The FPGA module [vextrel] FM-ZZ (Serial-no: FM-0001) is not supported\n"},
        PromCase{"NoMotherboardProm", vemu::kMotherboardPromPath,
                 [](idprom& r) { r.board_type = 5; }, E_VEXTREL_INTERNAL_ERROR,
                 "No motherboard found???\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The module's PROM of another vendor is refused by name of the maker.
TEST_F(UpXboard, ModuleOfAnotherMakerIsRefused) {
    serve_boards({});
    change_module_prom([](idprom& r) { std::strcpy(r.vendor, "other"); });
    ASSERT_EQ(open_with(""), E_VEXTREL_OK) << log();
    EXPECT_EQ(xr_vextrel_up(h_, 1, 0, 0, 0, 0, 0, 0), E_VEXTREL_IDPROM_WRONG_ENTRY) << log();
    EXPECT_TRUE(contains(log(),
                         "The FPGA module FM-A1 (Serial-no: FM-0001, vendor 'other') is "
                         "not an FPGA module of vextrel\n"))
        << log();
}

// The two halves of the two-part cable on the module's V2 connectors become one cable, and one
// voltage within the module's V2 group and the cable's range is shared by all four connectors.
// The cable needs no enable: its connectors' expander is left alone.
TEST_F(UpXboard, SplitCableHalvesArePairedOnV2Connectors) {
    vemu::System& sys =
        serve_boards({split_half("ta1v2", "CBL0001_TB1V2"), split_half("tb1v2", "CBL0001_TA1V2")});
    change_module_prom(make_fm_v4);
    ASSERT_EQ(open_with(kCable), E_VEXTREL_OK) << log();
    ASSERT_EQ(xr_vextrel_up(h_, 1, 0, 0, 0, 0, 0, 0), E_VEXTREL_OK) << log();
    EXPECT_TRUE(contains(log(), "CABLE [vextrel] CBL-V2-SPLIT (Serial-no: CBL0001_TB1V2)"))
        << log();
    EXPECT_TRUE(contains(line_with("VIO voltage for connector <MB1 TA1.TA1V2"), "1800mV")) << log();
    EXPECT_TRUE(contains(line_with("VIO voltage for connector <MB1 TA1.TB1V2"), "1800mV")) << log();
    auto expander = sys.i2c[0]->get<vemu::I2cPca9535>({0, 0, 32, 0x20});
    ASSERT_TRUE(expander);
    EXPECT_EQ(expander->reg16(2), 0xFFFF);
    EXPECT_FALSE(powered());
}

// A board on a V2 connector is enabled through bit 0 of its connector's byte (odd connectors
// the second byte) of the expander the pair of connectors shares, and the module comes up with
// it.
TEST_F(UpXboard, BoardOnAV2ConnectorIsEnabled) {
    vemu::XBoardSpec b;
    b.connector = "tb1v2";
    b.size = "A1A1V2";
    b.connector_type = 2;
    vemu::System& sys = serve_boards({b});
    change_module_prom(make_fm_v4);
    ASSERT_EQ(open_with(""), E_VEXTREL_OK) << log();
    ASSERT_EQ(vextrel_system_up(h_), E_VEXTREL_OK) << log();
    EXPECT_TRUE(powered());
    auto expander = sys.i2c[0]->get<vemu::I2cPca9535>({0, 0, 32, 0x20});
    ASSERT_TRUE(expander);
    EXPECT_EQ(expander->reg16(2), 0xFEFF);
    EXPECT_TRUE(contains(line_with("VIO voltage for connector <MB1 TA1.TB1V2"), "1800mV")) << log();
}

// The set-provides-pvio option marks the maker's loop-back board stacked higher up, and the
// board under it that sits on the module.
TEST_F(UpXboard, LoopbackBoardsProvidePvioWhenTold) {
    vemu::XBoardSpec loopback = stacked_board();
    loopback.board_type = IDPROM_BOARD_EB_V1;
    loopback.name = "EB-LOOPBACK-A1";
    serve_boards({base_board(), loopback});
    ASSERT_EQ(open_with(""), E_VEXTREL_OK) << log();
    ASSERT_EQ(xr_vextrel_up(h_, 1, 0, 0, 0, 1, 0, 0), E_VEXTREL_OK) << log();
    EXPECT_TRUE(contains(log(), "Option 'omicron_set_provides_pvio' is set.\n"));
    EXPECT_TRUE(contains(log(),
                         "  'provides_pvio' of [vextrel] EB-LOOPBACK-A1 (Serial-no: "
                         "EB-0002) set to '1'\n"));
    EXPECT_TRUE(contains(log(),
                         "  'provides_pvio' of [vextrel] EB-BASE (Serial-no: EB-0001) "
                         "set to '1'\n"))
        << log();
}

// A plugin's extension-board callback of func_type 3 for a configured board takes the power-up
// over: it is called with the board's entry of the list and reads the bring-up's arguments
// through the handle, and nothing is switched on.
TEST_F(UpXboard, PluginTakesThePowerUpOverForAConfiguredBoard) {
    serve_boards({base_board()});
    top_level_ = "plugin_list = ( \"sample_plugin xboard=vextrel/EB-BASE/3\" );\n";
    ASSERT_EQ(open_with("x_board_list = [\"eb_base\"]; " + kBase), E_VEXTREL_OK) << log();
    // progress 1, override flag 1, override temperature 77, step 1
    ASSERT_EQ(xr_vextrel_up(h_, 0, 1, 1, 77, 0, 0, 1), E_VEXTREL_OK) << log();
    EXPECT_TRUE(contains(log(), "sample_plugin: xboard callback 'eb_base' 3\n")) << log();
    EXPECT_TRUE(contains(log(),
                         "sample_plugin: bring-up arguments 'description=yes progress=1 "
                         "override=1 temperature=77' 1\n"))
        << log();
    EXPECT_EQ(h_->callback_args, nullptr);
    EXPECT_FALSE(contains(log(), "Power up and configure system...")) << log();
    EXPECT_FALSE(powered());
}

}  // namespace
