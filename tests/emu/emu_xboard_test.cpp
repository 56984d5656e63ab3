// Where the emulator puts the PROM of a stacked board: the host's own conversion must read each
// path back as the position the board was placed at, and a description file places boards by
// the same rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "emu/description.h"
#include "emu/xboard.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

// One row per stacked-board case: the site, connector name and level fed into the spec, and the
// connector position the host's conversion must return for them.
struct Placement {
    int site;
    const char* connector;
    int level;
    uint32_t con;  // the position the host reads back
};

// Both the ta1 rows read back position 0x00 at levels 1 and 2, so the level is checked apart from
// the position.
const Placement kPlacements[] = {
    {0, "ta1", 1, 0x00},         {0, "ta1", 2, 0x00},         {0, "ta2", 1, 0x01},
    {2, "tb2", 3, 0x0B},         {1, "ba1", 1, 0x14},         {3, "bb2", 2, 0x1F},
    {0, "ta1v1", 1, 35},         {2, "ta2v1", 2, 40},         {0, "ta1v2", 1, 0x41250000},
    {1, "tb1v2", 2, 0x42250004}, {3, "th1v2", 1, 0x4825000C}, {0, "ta0", 1, 0x41040000},
    {2, "tb0", 2, 0x42040008},   {1, "bab0", 1, 0x1C040004},
};

// An empty fixture, needed only so each table row becomes its own parameterised test.
class XboardPath : public ::testing::TestWithParam<Placement> {};

TEST_P(XboardPath, ReadsBackAsThePositionItWasPlacedAt) {
    const Placement& p = GetParam();
    vemu::XBoardSpec xb;
    xb.site = p.site;
    xb.connector = p.connector;
    xb.level = p.level;
    const vemu::I2cPath path = vemu::xboard_prom_path(xb);
    // The host conversion takes a length-prefixed address: first the number of path bytes, then
    // the bytes themselves.
    std::vector<uint8_t> hier{static_cast<uint8_t>(path.size())};
    hier.insert(hier.end(), path.begin(), path.end());
    vextrel_prompath out{};
    ASSERT_EQ(get_prom_path_from_hierarchical_address(0, hier.data(), &out), E_VEXTREL_OK);
    EXPECT_EQ(out.con, p.con);
    EXPECT_EQ(out.level, p.level);
}

INSTANTIATE_TEST_SUITE_P(Connectors, XboardPath, ::testing::ValuesIn(kPlacements));

// A connector name that cannot be stacked on and a level of 0 must both be refused with
// std::invalid_argument.
TEST(XboardPath, RefusesWhatCannotBeStackedOn) {
    vemu::XBoardSpec xb;
    xb.connector = "tc0";
    EXPECT_THROW(vemu::xboard_prom_path(xb), std::invalid_argument);
    xb.connector = "ta1";
    xb.level = 0;
    EXPECT_THROW(vemu::xboard_prom_path(xb), std::invalid_argument);
}

// Each case writes the same temporary file again, so no case reads a file left over from the
// previous one.
TEST(XboardDescription, RefusesUnknownKeysAndMissingSites) {
    const std::string file =
        (std::filesystem::temp_directory_path() / "emu_xboard_description.cfg").string();
    for (const char* board :
         {"{ site = \"ta1\"; colour = \"red\"; }", "{ connector = \"ta2\"; }"}) {
        // The ofstream temporary is destroyed at the end of this statement, which flushes and
        // closes the file before load_description reads it.
        std::ofstream(file) << "system = { x_boards = ( " << board << " ); };\n";
        EXPECT_THROW(vemu::load_description(file), std::runtime_error) << board;
    }
    // An x_board at a site that also carries an FPGA module, with a size and top connectors, must
    // load without an exception.
    std::ofstream(file) << "system = { fpga_modules = ( { site = \"ta1\"; family = \"alpha\"; } ); "
                           "x_boards = ( { site = \"ta1\"; size = \"A1A2\"; "
                           "top_connectors = [\"a1\", \"a2\"]; } ); };\n";
    EXPECT_NO_THROW(vemu::load_description(file));
    std::filesystem::remove(file);
}

}  // namespace
