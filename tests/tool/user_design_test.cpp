// The emulator's user design: the capture buffer and sample window the tool relies on.
#include "emu/user_design.h"

#include <gtest/gtest.h>

#include "quelt/msg.h"

namespace {

// Puts the address word first: the start register in the low 16 bits and the count above them, so
// first 0x8000 with range 128 gives 0x808000. Any data words follow it, and the header's length
// counts the address word too.
vemu::Message request(uint8_t cmd, uint32_t first, uint32_t range,
                      std::vector<uint64_t> data = {}) {
    vemu::Message m;
    data.insert(data.begin(), first | (range << 16));
    m.header = quelt_header_create(cmd, 0, static_cast<uint16_t>(data.size()), 0);
    m.payload = data;
    return m;
}

// Sends command 0x20 and returns the first reply's payload; at(0) throws when no reply came, which
// fails the test.
std::vector<uint64_t> read(vemu::UserDesign& d, uint32_t first, uint32_t range) {
    std::vector<vemu::Message> replies;
    EXPECT_EQ(d.handle(request(0x20, first, range), replies), vemu::Outcome::handled);
    return replies.at(0).payload;
}

void write(vemu::UserDesign& d, uint32_t reg, uint64_t value) {
    std::vector<vemu::Message> replies;
    EXPECT_EQ(d.handle(request(0x22, reg, 1, {value}), replies), vemu::Outcome::handled);
}

TEST(UserDesign, ArmedBufferFillsAndWindowHandsOutTheRun) {
    vemu::UserDesign d;
    EXPECT_EQ(read(d, 19, 1)[0], 0u);  // not armed: nothing is sampled
    write(d, 17, 0);
    write(d, 17, 1);
    uint64_t fill = 0;
    // The fill level at register 19 can take several reads to reach 0x8000, so polling stops there
    // or after ten tries.
    for (int i = 0; i < 10 && fill < 0x8000; ++i) fill = read(d, 19, 1)[0];
    EXPECT_EQ(fill, 0x8000u);
    for (uint32_t block = 0; block < 3; ++block) {
        // Successive window reads walk on through the run, so block n starts at sample n*128.
        auto window = read(d, 0x8000, 128);
        ASSERT_EQ(window.size(), 128u);
        EXPECT_EQ(window[0], vemu::UserDesign::sample(block * 128));
        EXPECT_EQ(window[127], vemu::UserDesign::sample(block * 128 + 127));
    }
    write(d, 17, 0);  // a reset starts the run again
    EXPECT_EQ(read(d, 0x8000, 128)[0], vemu::UserDesign::sample(0));
    // Samples set bits above bit 31, so the comparisons above cover whole 64-bit words.
    EXPECT_NE(vemu::UserDesign::sample(5) >> 32, 0u);
}

TEST(UserDesign, BufferThatNeverFillsStopsOneShort) {
    vemu::UserDesignOptions o;
    o.never_fills = true;
    vemu::UserDesign d(o);
    write(d, 17, 1);
    uint64_t fill = 0;
    for (int i = 0; i < 10; ++i) fill = read(d, 19, 1)[0];
    EXPECT_EQ(fill, 0x7FFFu);
    EXPECT_EQ(read(d, 6, 1)[0], 0x18000u);
    EXPECT_EQ(read(d, 8, 1)[0], (uint64_t{1} << 63) | 0x10000);
}

}  // namespace
