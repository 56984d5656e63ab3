// Moving board sensors of the emulator: still unless asked, then a seeded walk that stays in its
// band and repeats for the same seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "emu/status_motion.h"
#include "emu/system.h"

namespace {

// Eight successive reads of the SLT4-R3 board's FPGA temperature sensor (register 0).
std::vector<int> fpga_temperatures(bool motion, uint32_t seed) {
    vemu::SystemOptions options;
    options.board.variant = vemu::MbVariant::slt4_r3;
    options.status_motion = motion;
    options.status_seed = seed;
    vemu::Tree tree;
    vemu::System system = vemu::build_system(tree, options);
    auto sensor = system.i2c[0]->find({4, 0x18});
    std::vector<int> out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<int8_t>(sensor->read(0, 1).at(0)));
    return out;
}

TEST(EmuStatusMotion, StillUnlessAskedThenASeededWalkInItsBand) {
    EXPECT_EQ(fpga_temperatures(false, 1), std::vector<int>(8, 35));
    const std::vector<int> walk = fpga_temperatures(true, 7);
    EXPECT_EQ(walk, fpga_temperatures(true, 7));
    EXPECT_NE(walk, fpga_temperatures(true, 8));
    for (size_t i = 0; i < walk.size(); ++i) {
        EXPECT_GE(walk[i], 25);
        EXPECT_LE(walk[i], 60);
        if (i > 0) {
            // A step of at most one degree, each end rounded.
            EXPECT_LE(std::abs(walk[i] - walk[i - 1]), 2);
        }
    }
}

TEST(EmuStatusMotion, WobbleStaysNearMidScale) {
    vemu::StatusMotion motion(3);
    std::vector<uint16_t> values;
    for (int i = 0; i < 200; ++i) values.push_back(motion.wobble());
    for (uint16_t v : values) {
        EXPECT_GE(v, 2048 - 160);
        EXPECT_LE(v, 2048 + 160);
    }
    EXPECT_NE(values.front(), values.back());
}

}  // namespace
