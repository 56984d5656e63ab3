// Header codec, address text and routed-message parsing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quelt/msg.h"
#include "quelt/status.h"

namespace {

// Pins the full encoded word for command 2 with every other field zero. It then checks that
// flipping any one of the 64 bits gives an invalid header, so no bit is outside the validity
// check.
TEST(Header, KnownWordAndEverySingleBitFlipIsInvalid) {
    quelt_msg h = quelt_header_create(2, 0, 0, 0);
    EXPECT_EQ(h, 0xFFFD000000000002ull);
    EXPECT_TRUE(quelt_header_is_valid(h));
    for (int bit = 0; bit < 64; ++bit)
        EXPECT_FALSE(quelt_header_is_valid(h ^ (1ull << bit))) << "bit " << bit;
}

// Each case encodes four fields and reads each one back. Together the cases reach the top of every
// field's range (param 0xFF, length 65535, tag 0xFFFF) and the all-zero header.
TEST(Header, FieldsRoundTrip) {
    struct Case {
        uint8_t cmd, param;
        uint16_t length, tag;
    } cases[] = {{0x20, 0, 1, 0}, {4, 0xFF, 65535, 0xBEEF}, {0x05, 0x12, 7, 0xFFFF}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        quelt_msg h = quelt_header_create(c.cmd, c.param, c.length, c.tag);
        EXPECT_TRUE(quelt_header_is_valid(h));
        EXPECT_TRUE(quelt_header_ptr_is_valid(&h));
        EXPECT_EQ(quelt_header_get_cmd(&h), c.cmd);
        EXPECT_EQ(quelt_header_get_param(&h), c.param);
        EXPECT_EQ(quelt_header_get_length(&h), c.length);
        EXPECT_EQ(quelt_header_get_tag(&h), c.tag);
    }
    // On a null pointer the pointer check reports invalid and the length getter returns 0; neither
    // fails.
    EXPECT_FALSE(quelt_header_ptr_is_valid(nullptr));
    EXPECT_EQ(quelt_header_get_length(nullptr), 0);
}

// Byte 0 of an address holds its depth and the ports follow in bytes 1..depth, so {3, 1, 0x1a, 2}
// gives {1, 0x1a, 2}. A depth of 0 gives an empty vector.
std::vector<uint8_t> levels(const quelt_addr_t* a) {
    return {a + 1, a + 1 + a[0]};
}

// Pieces are one or two hex digits in either case, joined by '-'. Empty pieces from leading,
// trailing or doubled dashes are skipped. A three-digit piece, a non-hex character, empty text or
// null all give the depth-0 address.
TEST(AddressText, ParseTable) {
    struct Case {
        const char* text;
        std::vector<uint8_t> ports;
    } cases[] = {
        {"01-1A-02", {1, 0x1a, 2}},
        {"1-1a-2", {1, 0x1a, 2}},
        {"00", {0}},
        {"ff-FF", {0xff, 0xff}},
        {"-01--02-", {1, 2}},
        {"", {}},
        {"1g", {}},
        {"001", {}},
        {"abc", {}},
        {"x", {}},
        {nullptr, {}},
    };
    // The result is dereferenced even for failing and null input, so every case here relies on
    // quelt_addr_from_string returning a usable address rather than null.
    for (const auto& c : cases)
        EXPECT_EQ(levels(quelt_addr_from_string(c.text)), c.ports) << (c.text ? c.text : "null");
}

// Each level prints as two lowercase hex digits joined by '-', and depth 0 prints "<root>". At the
// 127-level limit the text is 127*2 digits plus 126 dashes, which is 380 characters. The input
// accepts the trailing dash that this loop leaves.
TEST(AddressText, PrintsAndRejectsTooDeepText) {
    quelt_addr_t a[QUELT_ADDR_SIZE] = {3, 1, 0x1a, 2};
    EXPECT_STREQ(quelt_addr_to_string(a), "01-1a-02");
    quelt_addr_t root[QUELT_ADDR_SIZE] = {0};
    EXPECT_STREQ(quelt_addr_to_string(root), "<root>");
    std::string deep;
    for (int i = 0; i < 127; ++i) deep += "7f-";
    EXPECT_EQ(quelt_addr_depth(quelt_addr_from_string(deep.c_str())), 127);
    EXPECT_EQ(std::string(quelt_addr_to_string(quelt_addr_from_string(deep.c_str()))).size(), 380u);
    // 126 copies of "7f-" (378 chars) plus "7f-7f" gives 383 characters in 128 pieces. Only the
    // depth limit can reject it.
    std::string too_deep = deep.substr(0, 3 * 126) + "7f-7f";  // 128 pieces, under 384 chars
    // An address that is too deep comes back as the depth-0 address, not as a truncated one.
    EXPECT_EQ(quelt_addr_depth(quelt_addr_from_string(too_deep.c_str())), 0);
}

// Each thread has its own ring of 40 result strings. Here the 1st call plus 39 more fill it, and
// the 41st call hands back the 1st slot's pointer.
TEST(AddressText, RingHoldsFortyConversionsPerThread) {
    quelt_addr_t a[QUELT_ADDR_SIZE] = {1, 0};
    const char* first = quelt_addr_to_string(a);
    std::vector<const char*> later;
    for (int i = 0; i < 39; ++i) {
        a[1] = static_cast<uint8_t>(i + 1);
        later.push_back(quelt_addr_to_string(a));
    }
    // After 39 further conversions the first string is still intact, since the ring has not yet
    // wrapped.
    EXPECT_STREQ(first, "00");
    a[1] = 0xee;
    EXPECT_EQ(quelt_addr_to_string(a), first);  // the 41st reuses the 1st
    // Another thread's conversions never touch this thread's ring.
    std::thread([] {
        quelt_addr_t b[QUELT_ADDR_SIZE] = {1, 0x55};
        for (int i = 0; i < 100; ++i) quelt_addr_to_string(b);
    }).join();
    // later[38] was made with a[1] = 39 = 0x27. It still reads "27" after the 41st call, which
    // only reused slot 1, and after 100 conversions on another thread.
    EXPECT_STREQ(later[38], "27");
}

// Depth is compared before ports: {0xff} sorts below {1, 5} despite its larger port. Equal depths
// compare port by port (5 < 6 gives -1). Append adds the second address's levels to the first: {1,
// 5} + {0xff} = {1, 5, 0xff}.
TEST(Address, CompareAppendDup) {
    quelt_addr_t a[QUELT_ADDR_SIZE] = {2, 1, 5}, b[QUELT_ADDR_SIZE] = {2, 1, 6};
    quelt_addr_t shorter[QUELT_ADDR_SIZE] = {1, 0xff};
    EXPECT_EQ(quelt_addr_compare(a, b), -1);
    EXPECT_EQ(quelt_addr_compare(b, a), 1);
    EXPECT_EQ(quelt_addr_compare(shorter, a), -1);
    EXPECT_EQ(quelt_addr_compare(a, a), 0);
    quelt_addr_append(a, shorter);
    EXPECT_EQ(levels(a), (std::vector<uint8_t>{1, 5, 0xff}));
    quelt_addr_t* copy = quelt_addr_dup(a);
    EXPECT_EQ(quelt_addr_compare(copy, a), 0);
    // The duplicate is released with free(), so the test relies on quelt_addr_dup allocating from
    // the C heap.
    free(copy);
}

// The 3-word payload to 01-02 as it travels on the link.
std::vector<quelt_msg> routed_example() {
    quelt_msg h = quelt_header_create(0x21, 0, 3, 0x77);
    // Each routing header uses command 4 with the port as param, and its length counts every word
    // after it. The first has 5 (second routing header, inner header, 3 payload words); the second
    // has 4.
    return {quelt_header_create(4, 1, 5, 0x77), quelt_header_create(4, 2, 4, 0x77), h, 10, 11, 12};
}

// Ports come from the routing headers' params in order. msg points into the caller's buffer at the
// inner header (w[2]), not at a copy. words counts the inner header plus its 3 payload words.
TEST(Parse, RoutedMessageGivesAddressAndHeader) {
    auto w = routed_example();
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    const quelt_msg* msg = nullptr;
    uint32_t words = 0;
    ASSERT_EQ(quelt_message_parse(w.data(), 6, addr, &msg, &words), E_QUELT_OK);
    EXPECT_EQ(levels(addr), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(msg, &w[2]);
    EXPECT_EQ(words, 4u);
}

// Three ways to fail. The outer length claims 6 words where only 5 follow. Bit 0 of the inner
// header is flipped, which makes it invalid. A lone routing header has no message behind it.
TEST(Parse, Failures) {
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    const quelt_msg* msg = nullptr;
    uint32_t words = 0;
    auto claims_one_more = routed_example();
    claims_one_more[0] = quelt_header_create(4, 1, 6, 0x77);
    EXPECT_EQ(quelt_message_parse(claims_one_more.data(), 6, addr, &msg, &words),
              E_QUELT_MSG_INVALID);
    auto bad_inner = routed_example();
    bad_inner[2] ^= 1;
    EXPECT_EQ(quelt_message_parse(bad_inner.data(), 6, addr, &msg, &words), E_QUELT_MSG_INVALID);
    // Only routing headers, nothing behind them.
    std::vector<quelt_msg> only_routes = {quelt_header_create(4, 1, 0, 0)};
    EXPECT_EQ(quelt_message_parse(only_routes.data(), 1, addr, &msg, &words), E_QUELT_MSG_INVALID);
}

// Header i's length is depth - i: the routing headers after it plus the zero-length inner header.
// For depth 127, header 0 has 126 + 1 = 127. 127 levels parse, and 128 exceed the address limit.
TEST(Parse, MoreThan127RoutingLevelsIsInvalid) {
    for (uint32_t depth : {127u, 128u}) {
        std::vector<quelt_msg> w;
        for (uint32_t i = 0; i < depth; ++i)
            w.push_back(quelt_header_create(4, 1, static_cast<uint16_t>(depth - i), 0));
        w.push_back(quelt_header_create(0x20, 0, 0, 0));
        quelt_addr_t addr[QUELT_ADDR_SIZE];
        const quelt_msg* msg = nullptr;
        uint32_t words = 0;
        quelt_status s =
            quelt_message_parse(w.data(), static_cast<uint32_t>(w.size()), addr, &msg, &words);
        EXPECT_EQ(s, depth == 127 ? E_QUELT_OK : E_QUELT_MSG_INVALID) << depth;
    }
}

// Known codes map to their constant names. Codes with no entry (1017) and negative values give
// "unknown error".
TEST(Status, Names) {
    EXPECT_STREQ(quelt_status_name(1011), "E_QUELT_MSG_INVALID");
    EXPECT_STREQ(quelt_status_name(0), "E_QUELT_OK");
    EXPECT_STREQ(quelt_status_name(4030), "E_AXI_WRITE_ERR");
    EXPECT_STREQ(quelt_status_name(1111), "E_QUELT_MBOX_BUFFER_TO_SMALL");
    EXPECT_STREQ(quelt_status_name(1017), "unknown error");
    EXPECT_STREQ(quelt_status_name(-1), "unknown error");
}

}  // namespace
