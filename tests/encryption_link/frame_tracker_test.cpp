// Which words of a stream the encryption backend ciphers: framing across calls, several
// messages per call, leading routing headers only, management traffic in clear.
#include "encryption/frame_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelt/msg.h"

namespace {
using quelt::encryption::FrameTracker;

constexpr quelt_msg kPayload = 0x0000000000000404ull;  // never a header: check bits are 0

quelt_msg route(uint8_t port, uint16_t behind) {
    return quelt_header_create(QUELT_CMD_ROUTE, port, behind, 0);
}

// A routed message to `ports` with `payload` words after a header of command `cmd`.
std::vector<quelt_msg> message(std::vector<uint8_t> ports, uint16_t payload, uint8_t cmd = 0x21) {
    std::vector<quelt_msg> w;
    const auto n = static_cast<uint16_t>(ports.size());
    for (uint16_t i = 0; i < n; ++i) w.push_back(route(ports[i], payload + n - i));
    w.push_back(quelt_header_create(cmd, 0, payload, 0));
    w.insert(w.end(), payload, kPayload);
    return w;
}

// 'c' for each ciphered word, '.' for each clear one, with the stream handed over in pieces of
// `chunk` words (0: all at once) and modules listed at `modules`.
std::string mask(const std::vector<quelt_msg>& w, std::vector<std::vector<uint8_t>> modules,
                 size_t chunk = 0) {
    FrameTracker t{};
    std::string out(w.size(), '.');
    auto find = [&](const quelt_addr_t* a) {
        for (size_t i = 0; i < modules.size(); ++i)
            if (modules[i].size() == a[0] &&
                std::equal(modules[i].begin(), modules[i].end(), a + 1))
                return static_cast<int>(i);
        return -1;
    };
    const size_t step = chunk ? chunk : w.size();
    for (size_t at = 0; at < w.size(); at += step) {
        const auto n = static_cast<uint32_t>(std::min(step, w.size() - at));
        t.scan(w.data() + at, n, find, [&](int, uint32_t b, uint32_t e) {
            for (uint32_t i = b; i < e; ++i) out[at + i] = 'c';
        });
    }
    return out;
}

std::vector<quelt_msg> operator+(std::vector<quelt_msg> a, const std::vector<quelt_msg>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameTracker, WordsCipheredByPlaceOfTheModule) {
    struct Case {
        const char* name;
        std::vector<quelt_msg> words;
        std::vector<std::vector<uint8_t>> modules;
        const char* expected;
    } cases[] = {
        {"root, two routing headers", message({1, 0}, 3), {{}}, ".ccccc"},
        {"root, one-word message", message({}, 0), {{}}, "."},
        {"at 01, message to 01-03", message({1, 3}, 2), {{1}}, "..ccc"},
        {"at 01, message to 01 itself", message({1}, 2), {{1}}, "..cc"},
        {"at 01, header-only message to 01", message({1}, 0), {{1}}, ".."},
        {"at 01-03, message to 01-04", message({1, 4}, 2), {{1, 3}}, "....."},
        {"no module listed", message({1, 0}, 2), {}, "....."},
        {"management to the root module", message({}, 3, QUELT_CMD_ENCRYPTION), {{}}, "...."},
        {"management to the module at 01", message({1}, 3, QUELT_CMD_ENCRYPTION), {{1}}, "....."},
        {"management through the root module to 01",
         message({1}, 3, QUELT_CMD_ENCRYPTION),
         {{}},
         ".cccc"},
        {"two messages in one call", message({1, 3}, 1) + message({2}, 1), {{1}}, "..cc..."},
        {"garbage between messages",
         message({1}, 1) + std::vector<quelt_msg>{kPayload} + message({1}, 1),
         {{1}},
         "..c...c"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask(c.words, c.modules), c.expected) << c.name;
}

// A payload word that looks like a routing header must not move the walked address: only the
// leading routing headers count.
TEST(FrameTracker, OnlyLeadingRoutingHeadersAreWalked) {
    auto w = message({1}, 3);
    w[2] = route(3, 1);  // payload word shaped like the routing header to port 3
    EXPECT_EQ(mask(w, {{1, 3}}), ".....");
}

// The decision does not depend on where the backend calls cut the stream.
TEST(FrameTracker, SameWordsCipheredHoweverTheStreamIsCut) {
    const auto w = message({1, 3}, 5) + message({}, 2) + message({1}, 4) + message({1, 3}, 0);
    const std::string whole = mask(w, {{1}});
    EXPECT_EQ(whole,
              "..cccccc"
              "..."
              "..cccc"
              "..c");
    for (size_t chunk = 1; chunk < w.size(); ++chunk)
        EXPECT_EQ(mask(w, {{1}}, chunk), whole) << "chunk " << chunk;
}

// At most 127 levels are walked; deeper "routing headers" end the walk without a match.
TEST(FrameTracker, WalkStopsAfter127Levels) {
    std::vector<uint8_t> deep(128, 0);
    std::vector<uint8_t> at127(127, 0);
    const auto w = message(deep, 1);
    EXPECT_EQ(mask(w, {at127}).substr(127), ".cc");
    std::vector<uint8_t> at128(128, 0);
    EXPECT_EQ(mask(w, {at128}).find('c'), std::string::npos);
}

TEST(FrameTracker, ForgettingTheModuleStopsCipheringMidMessage) {
    FrameTracker t{};
    const auto w = message({}, 4);
    int calls = 0;
    auto find = [](const quelt_addr_t* a) { return a[0] == 0 ? 0 : -1; };
    t.scan(w.data(), 2, find, [&](int, uint32_t, uint32_t) { ++calls; });
    EXPECT_EQ(calls, 1);
    t.forget_module(0);
    t.scan(w.data() + 2, 3, find, [&](int, uint32_t, uint32_t) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(t.left, 0u);
}
}  // namespace
