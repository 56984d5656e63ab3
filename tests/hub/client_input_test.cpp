// Taking a program's bytes apart: whole items in any cut of the stream, garbage refused.
#include "client_input.h"

#include <gtest/gtest.h>

#include <cstring>

#include "backends/hub_protocol.h"
#include "quelt/msg.h"
#include "routed.h"

namespace hub {
namespace {
using quelt::hub::Frame;
using quelt::hub::frame_word;

// Builds a program's stream: a hello frame carrying kVersion, an announce frame, then one data
// frame holding `message`. Each frame word carries the frame type and the number of words after
// it.
std::vector<uint64_t> stream_of(const std::vector<uint64_t>& message) {
    std::vector<uint64_t> s = {frame_word(Frame::hello, 1), quelt::hub::kVersion};
    // An announce payload is a count word (here 1) followed by kAddrWords address words, zeroed
    // before put_address fills them.
    std::vector<uint64_t> announce(1 + quelt::hub::kAddrWords, 0);
    announce[0] = 1;
    quelt::hub::put_address(announce.data() + 1, quelt_addr_from_string("01-00"));
    s.push_back(frame_word(Frame::announce, static_cast<uint32_t>(announce.size())));
    s.insert(s.end(), announce.begin(), announce.end());
    s.push_back(frame_word(Frame::data, static_cast<uint32_t>(message.size())));
    s.insert(s.end(), message.begin(), message.end());
    return s;
}

// Feeds `words` in pieces of `piece` bytes and drains every finished item after each feed. It
// returns at the first garbage item, so the bytes after it are never fed.
std::vector<Parsed> parse_in_pieces(const std::vector<uint64_t>& words, size_t piece) {
    ClientInput in;
    std::vector<Parsed> out;
    const char* bytes = reinterpret_cast<const char*>(words.data());
    // The last piece is shorter when the byte count is not a multiple. For example, 5 words are 40
    // bytes, so pieces of 13 feed 13, 13, 13 and then 1 byte.
    for (size_t at = 0; at < words.size() * 8; at += piece) {
        in.feed(bytes + at, std::min(piece, words.size() * 8 - at));
        for (Parsed p = in.next(); p.kind != Item::none; p = in.next()) {
            p.keep();  // more is fed before the items are looked at
            out.push_back(p);
            if (p.kind == Item::garbage) return out;
        }
    }
    return out;
}

TEST(ClientInputTest, ItemsComeWholeHoweverTheBytesAreCut) {
    const auto message = routed_read("01-00");
    // Pieces of 1 and 3 bytes split words, 8 matches words, 13 crosses word and frame edges, and
    // 4096 gives the whole stream at once. Every cut must yield the same three items.
    for (size_t piece : {1, 3, 8, 13, 4096}) {
        auto items = parse_in_pieces(stream_of(message), piece);
        ASSERT_EQ(items.size(), 3u) << piece;
        EXPECT_EQ(items[0].kind, Item::hello);
        EXPECT_EQ(items[1].kind, Item::announce);
        EXPECT_EQ(items[1].count, 1u);
        EXPECT_STREQ(quelt_addr_to_string(items[1].addr), "01-00");
        EXPECT_EQ(items[2].kind, Item::message);
        EXPECT_STREQ(quelt_addr_to_string(items[2].addr), "01-00");
        EXPECT_EQ(items[2].words, message);
    }
}

// Bulk requests: a message larger than any one receive, split across two data frames with another
// thread's announcement between them, then a second one assembled in the first one's words
// handed back; received straight into the input's room in uneven pieces.
TEST(ClientInputTest, LargeMessagesComeWholeAcrossFramesAndReceives) {
    // The header announces 20000 payload words, each a different value, so a misplaced or repeated
    // word changes the comparison.
    std::vector<uint64_t> inner = {quelt_header_create(0x21, 0, 20000, 0)};
    for (uint64_t i = 1; i <= 20000; ++i) inner.push_back(i * 0x9E3779B97F4A7C15ull);
    const auto first = routed("01-00", inner);
    // `second` differs from `first` only in its last word and its route "02", so exchanging the
    // two messages would fail.
    inner.back() = 7;
    const auto second = routed("02", inner);
    const auto hello_and_announce = stream_of({});
    // The last word of stream_of({}) is its empty data frame's word; dropping it keeps only hello
    // and announce.
    std::vector<uint64_t> s(hello_and_announce.begin(), hello_and_announce.end() - 1);
    s.push_back(frame_word(Frame::data, 7001));
    s.insert(s.end(), first.begin(), first.begin() + 7001);
    // Words 2 up to the last are the announce frame word and its payload, so the announcement
    // repeats between the two halves of `first`.
    s.insert(s.end(), hello_and_announce.begin() + 2, hello_and_announce.end() - 1);
    s.push_back(frame_word(Frame::data, static_cast<uint32_t>(first.size() - 7001)));
    s.insert(s.end(), first.begin() + 7001, first.end());
    s.push_back(frame_word(Frame::data, static_cast<uint32_t>(second.size())));
    s.insert(s.end(), second.begin(), second.end());
    // 4099 is not a multiple of 8, so words straddle receives; the last size receives the whole
    // stream at once.
    for (size_t piece : {size_t{4099}, size_t{65536}, s.size() * 8}) {
        ClientInput in;
        std::vector<Parsed> items;
        const char* bytes = reinterpret_cast<const char*>(s.data());
        for (size_t at = 0; at < s.size() * 8; at += piece) {
            const size_t n = std::min(piece, s.size() * 8 - at);
            // Room is asked for a whole piece even when the final one is shorter; filled(n) counts
            // only the bytes copied.
            std::memcpy(in.room(piece), bytes + at, n);
            in.filled(n);
            for (Parsed p = in.next(); p.kind != Item::none; p = in.next()) {
                p.keep();
                items.push_back(p);
                // Hands the message's word storage back for the next message to be assembled in;
                // `items` keeps the copy push_back made.
                in.recycle(std::move(p.words));
            }
        }
        // The five items are hello, announce, the repeated announce, and two messages, so the
        // split `first` must come out as one item.
        ASSERT_EQ(items.size(), 5u) << piece;
        EXPECT_EQ(items[2].kind, Item::announce) << piece;
        EXPECT_EQ(items[3].kind, Item::message) << piece;
        EXPECT_EQ(items[3].words, first) << piece;
        EXPECT_EQ(items[4].kind, Item::message) << piece;
        EXPECT_STREQ(quelt_addr_to_string(items[4].addr), "02") << piece;
        EXPECT_EQ(items[4].words, second) << piece;
        // After the last frame, no partial word or frame may remain buffered.
        EXPECT_EQ(in.buffered(), 0u) << piece;
    }
}

TEST(ClientInputTest, GarbageIsRefusedWithItsReason) {
    const auto good = routed_read("01-00");
    std::vector<uint64_t> not_header = good;
    not_header[0] ^= 1;  // the header check fails
    std::vector<uint64_t> bad_address(1 + quelt::hub::kAddrWords, 0);
    bad_address[0] = 1;
    bad_address[1] = 200;  // more levels than an address has
    struct Case {
        const char* name;
        std::vector<uint64_t> words;
        const char* reason;
    } cases[] = {
        {"no frame", {0x0123456789ABCDEFull}, "not a frame"},
        {"unknown frame", {frame_word(static_cast<Frame>(99), 0)}, "unknown frame type"},
        {"long data",
         {frame_word(Frame::data, quelt::hub::kMaxFrameWords + 1)},
         "data frame too long"},
        {"not a header",
         [&] {
             std::vector<uint64_t> w = {frame_word(Frame::data, 3)};
             w.insert(w.end(), not_header.begin(), not_header.end());
             return w;
         }(),
         "a message does not start with a header"},
        {"bad address",
         [&] {
             // The frame length is right, so only the address level count is at fault.
             std::vector<uint64_t> w = {frame_word(Frame::announce, 1 + quelt::hub::kAddrWords)};
             w.insert(w.end(), bad_address.begin(), bad_address.end());
             return w;
         }(),
         "bad address"},
        {"hello too long", {frame_word(Frame::hello, 2), 1, 1}, "hello of the wrong length"},
    };
    for (const Case& c : cases) {
        // Pieces of one word each. Because parsing stops at the first garbage item, items.back()
        // is that item.
        auto items = parse_in_pieces(c.words, 8);
        ASSERT_FALSE(items.empty()) << c.name;
        EXPECT_EQ(items.back().kind, Item::garbage) << c.name;
        EXPECT_EQ(items.back().error, c.reason) << c.name;
    }
}
}  // namespace
}  // namespace hub
