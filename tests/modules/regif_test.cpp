// Register runs across widths, run lengths and word-packing edges; acknowledgements; refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "emu_domain.h"
#include "support/log_capture.h"

namespace {
using modtest::Addr;

// Port p + 1 of the root holds the regif of width kWidths[p].
constexpr unsigned kWidths[] = {8, 16, 32, 64};

// Port p + 1 of the root holds a regif of width kWidths[p]; 0x10000 registers each.
vemu::Tree regif_tree() {
    vemu::Tree t(8);
    for (uint8_t p = 0; p < 4; ++p) t.add_regif({static_cast<uint8_t>(p + 1)}, kWidths[p], 0x10000);
    return t;
}

uint64_t mask(unsigned width) {
    // 64 is special-cased because shifting 1ull by 64 is undefined. Width 16 gives 0xFFFF.
    return width == 64 ? ~0ull : (1ull << width) - 1;
}

uint64_t pattern(uint32_t reg, uint64_t seed) {
    // The reg * constant product is 64-bit and wraps modulo 2^64. The seed makes different passes
    // write different values to the same register.
    return (0x0123456789ABCDEFull ^ (reg * 0x9E3779B97F4A7C15ull)) + seed;
}

// The caller's bytes for registers [first, first + n): packed, little-endian, no gaps.
std::vector<uint8_t> packed(unsigned width, uint32_t first, uint32_t n, uint64_t seed) {
    // Width 16 with n = 3 gives 6 bytes. memcpy takes the first width/8 bytes of v, which are its
    // low bytes on a little-endian host.
    std::vector<uint8_t> bytes(n * width / 8);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t v = pattern(first + i, seed) & mask(width);
        std::memcpy(&bytes[i * width / 8], &v, width / 8);
    }
    return bytes;
}

class RegifTest : public ::testing::Test {
  protected:
    testsupport::LogCapture log_;
    // log_ is initialized before link_, so the scan's log lines are captured.
    std::unique_ptr<modtest::Link> link_ = modtest::open_scanned(regif_tree());
    // Returns nullptr for any width not in kWidths.
    quelt_module* regif(unsigned width) {
        for (uint8_t p = 0; p < 4; ++p)
            if (kWidths[p] == width) return link_->module(Addr{static_cast<uint8_t>(p + 1)});
        return nullptr;
    }
    vemu::Emulator& emu() { return link_->emu(); }
};

struct RunCase {
    uint16_t first;
    uint16_t count;
};
// Single registers, runs ending just before, at and just after a word boundary for every
// width, and runs that start inside a word of the register file.
const RunCase kRuns[] = {{0, 1}, {5, 3}, {7, 4}, {9, 7}, {16, 8}, {3, 9}, {100, 17}, {0xFFF0, 16}};

TEST_F(RegifTest, WrittenRunsLandInTheRegistersAndReadBack) {
    for (unsigned width : kWidths) {
        quelt_module* m = regif(width);
        ASSERT_NE(m, nullptr);
        // Registers never written are expected to read 0, the value that shadow[n]
        // default-inserts.
        std::map<uint32_t, uint64_t> shadow;  // registers written so far
        for (const RunCase& r : kRuns) {
            SCOPED_TRACE(::testing::Message()
                         << "width " << width << " first " << r.first << " count " << r.count);
            // Odd counts use acknowledged writes and even counts unacknowledged ones, so both
            // paths see every width.
            const bool ack = r.count % 2;
            // The seed is the width, so each width writes its own values.
            auto data = packed(width, r.first, r.count, width);
            ASSERT_EQ(quelt_regif_write(m, r.first, r.count, data.data(), width, ack, 2000),
                      E_QUELT_OK);
            // Filled with 0xEE so that bytes the read fails to fill show up as mismatches.
            std::vector<uint8_t> back(data.size(), 0xEE);
            ASSERT_EQ(quelt_regif_read(m, r.first, r.count, back.data(), width, 2000), E_QUELT_OK);
            EXPECT_EQ(back, data);
            for (uint32_t i = 0; i < r.count; ++i)
                ASSERT_EQ(emu().tree().regif_value({m->address[1]}, r.first + i),
                          pattern(r.first + i, width) & mask(width));
            // Neighbours of the run are untouched.
            for (uint32_t n : {r.first - 1u, r.first + uint32_t{r.count}}) {
                if (n < 0x10000) {
                    EXPECT_EQ(emu().tree().regif_value({m->address[1]}, n), shadow[n]);
                }
            }
            // Updated only after the neighbour check, which compares against values from earlier
            // runs.
            for (uint32_t i = 0; i < r.count; ++i)
                shadow[r.first + i] = pattern(r.first + i, width) & mask(width);
        }
    }
}

TEST_F(RegifTest, WireLayoutOfRequests) {
    emu().clear_received();
    uint16_t three[3];
    ASSERT_EQ(quelt_regif_read_16(regif(16), 0x1234, 3, three), E_QUELT_OK);
    const uint32_t one = 0xCAFEF00D;
    ASSERT_EQ(quelt_regif_write_32(regif(32), 7, 1, &one), E_QUELT_OK);
    const auto got = emu().received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header, quelt_header_create(0x20, 0, 1, 0));
    // A read request is one word: 0x1234 | 3 << 16 = 0x31234.
    EXPECT_EQ(got[0].payload, (std::vector<uint64_t>{0x1234 | (3u << 16)}));
    EXPECT_EQ(got[1].header, quelt_header_create(0x22, 0, 2, 0));
    // A write carries the address word 7 | 1 << 16 = 0x10007, then the value in the low 32 bits of
    // the next word.
    EXPECT_EQ(got[1].payload, (std::vector<uint64_t>{7 | (1u << 16), 0xCAFEF00Dull}));
}

TEST_F(RegifTest, LargestRunsFitOneMessage) {
    quelt_module* m = regif(64);
    std::vector<uint64_t> data(65533);
    for (uint32_t i = 0; i < data.size(); ++i) data[i] = pattern(i, 1);
    // 65533 registers is one below the refused write of 65534, and 65405 is one below the refused
    // read of 65406.
    ASSERT_EQ(quelt_regif_write(m, 0, 65533, data.data(), 64, true, 5000), E_QUELT_OK);
    std::vector<uint64_t> back(65405);
    ASSERT_EQ(quelt_regif_read(m, 0, 65405, back.data(), 64, 5000), E_QUELT_OK);
    // Compares against the first 65405 written values only.
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
}

TEST_F(RegifTest, RefusedBeforeAnythingIsSent) {
    std::vector<uint8_t> buf(65535 * 8);
    struct Case {
        const char* what;
        quelt_module* m;
        uint16_t count;
        uint32_t width;
        bool write;
        quelt_status want;
    };
    quelt_module* m64 = regif(64);
    const Case cases[] = {
        {"empty read, null handle", nullptr, 0, 64, false, E_QUELT_WRONG_PARAMETER},
        {"empty write", m64, 0, 64, true, E_QUELT_WRONG_PARAMETER},
        {"width 12 read", m64, 1, 12, false, E_QUELT_WRONG_PARAMETER},
        {"width 0 write", m64, 1, 0, true, E_QUELT_WRONG_PARAMETER},
        {"width 128 read", m64, 1, 128, false, E_QUELT_WRONG_PARAMETER},
        {"read beyond one answer", m64, 65406, 64, false, E_QUELT_WRONG_PARAMETER},
        {"write of 65,534", m64, 65534, 64, true, E_QUELT_MSG_TOO_LONG},
        {"null handle read", nullptr, 1, 64, false, E_QUELT_MODULE_INVALID},
        {"null handle write", nullptr, 1, 64, true, E_QUELT_MODULE_INVALID},
    };
    // Cleared once. The final size of 1 shows that the refused cases sent nothing and the 16-bit
    // read sent one request.
    emu().clear_received();
    for (const Case& c : cases) {
        quelt_status s = c.write
                             ? quelt_regif_write(c.m, 0, c.count, buf.data(), c.width, true, 500)
                             : quelt_regif_read(c.m, 0, c.count, buf.data(), c.width, 500);
        EXPECT_EQ(s, c.want) << c.what;
    }
    // 16-bit runs up to 65,535 registers are still one answer.
    ASSERT_EQ(quelt_regif_read(regif(16), 0, 65535, buf.data(), 16, 5000), E_QUELT_OK);
    EXPECT_EQ(emu().received().size(), 1u);
}

TEST_F(RegifTest, NullDataIsRefusedBeforeAnythingIsSent) {
    emu().clear_received();
    quelt_module* m = regif(64);
    EXPECT_EQ(quelt_regif_read(m, 0, 1, nullptr, 64, 500), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(quelt_regif_read_64(m, 0, 1, nullptr), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(quelt_regif_read_16(regif(16), 0, 2, nullptr), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(quelt_regif_write(m, 0, 1, nullptr, 64, true, 500), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(quelt_regif_write_32(regif(32), 0, 1, nullptr), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(emu().received().size(), 0u);
    // Three counts: read_64 and read_16 log the same line as quelt_regif_read.
    EXPECT_EQ(log_.count_containing("quelt_regif_read(): data must not be a null pointer"), 3u);
}

// A 32-bit register interface that answers each acknowledged write with `wrong` first, then
// with the real acknowledgement.
class WrongAnswerFirst : public vemu::Regif {
  public:
    explicit WrongAnswerFirst(quelt_msg wrong) : vemu::Regif(32, 16), wrong_(wrong) {}
    std::unique_ptr<vemu::Module> clone() const override {
        return std::make_unique<WrongAnswerFirst>(*this);
    }
    // For an acknowledged write, the wrong header goes out first, with as many zero payload words
    // as its length field claims. The base class's real reply follows it.
    vemu::Outcome handle(const vemu::Message& in, std::vector<vemu::Message>& replies) override {
        if (quelt_header_get_cmd(&in.header) == QUELT_CMD_WRITE_ACK)
            replies.push_back(
                {{}, wrong_, std::vector<uint64_t>(quelt_header_get_length(&wrong_))});
        return vemu::Regif::handle(in, replies);
    }

  private:
    quelt_msg wrong_;
};

TEST(RegifWrongAnswer, AcknowledgedWriteRejectsIt) {
    struct Case {
        quelt_msg answer;
        const char* line;
    };
    // Port 1 answers first with 0x21 and length 0, for which no log line is checked. Port 2
    // answers with 0x22 and length 1, which is logged as a wrong length.
    const Case cases[] = {{quelt_header_create(0x21, 0, 0, 0), nullptr},
                          {quelt_header_create(0x22, 0, 1, 0), "wrong length of ack response"}};
    vemu::Tree tree(8);
    for (uint8_t p = 0; p < 2; ++p)
        tree.add({static_cast<uint8_t>(p + 1)},
                 std::make_unique<WrongAnswerFirst>(cases[p].answer));
    testsupport::LogCapture log;
    auto link = modtest::open_scanned(tree);
    for (uint8_t p = 0; p < 2; ++p) {
        quelt_module* m = link->module(Addr{static_cast<uint8_t>(p + 1)});
        ASSERT_NE(m, nullptr);
        const uint32_t v = 1;
        EXPECT_EQ(quelt_regif_write(m, 0, 1, &v, 32, true, 2000), E_QUELT_MSG_INVALID);
        if (cases[p].line) {
            EXPECT_EQ(log.count_containing(cases[p].line), 1u);
        }
        quelt_msg real[2];
        // The real acknowledgement is still waiting after the refused write. Reading it directly
        // shows the write did not consume it.
        ASSERT_EQ(quelt_read_timeout(link->domain(), m->address, real, 2, 2000), E_QUELT_OK);
        EXPECT_EQ(real[0], quelt_header_create(0x22, 0, 0, 0));
    }
}

struct HookLog {
    int calls = 0;
    uint16_t addr = 0, range = 0;
    uint32_t width = 0;
    uint64_t first_word = 0;
};
// Stores the last call's arguments. The first element is copied only when data is non-null and
// range is non-zero, so an empty write attempt never reads its buffer.
void hook(quelt_module*, uint16_t addr, uint16_t range, void* data, uint32_t width, uint32_t,
          void* user) {
    auto* log = static_cast<HookLog*>(user);
    ++log->calls;
    log->addr = addr;
    log->range = range;
    log->width = width;
    if (data && range) std::memcpy(&log->first_word, data, width / 8);
}

TEST_F(RegifTest, ObserverSeesReadDataAndEveryWriteAttempt) {
    quelt_module* m = regif(64);
    HookLog reads, writes;
    // The read hook and its user pointer come first, then the write hook and its user pointer.
    quelt_module_observer observer{hook, &reads, hook, &writes};
    m->observer = &observer;
    // Register 9 of the 64-bit regif on port 4.
    emu().tree().set_regif_value({4}, 9, 0x5555);
    uint64_t v = 0;
    ASSERT_EQ(quelt_regif_read_64(m, 9, 1, &v), E_QUELT_OK);
    EXPECT_EQ(reads.calls, 1);
    EXPECT_EQ(reads.first_word, 0x5555u);
    EXPECT_EQ(reads.addr, 9);
    // The write hook runs before the checks, so a refused write is seen too.
    EXPECT_EQ(quelt_regif_write(m, 3, 0, &v, 64, false, 0), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(writes.calls, 1);
    EXPECT_EQ(writes.range, 0);
    EXPECT_EQ(writes.width, 64u);
}

TEST_F(RegifTest, StaleHandleAfterRescanIsRefused) {
    quelt_module* m = regif(16);
    // Replacing port 2, the 16-bit regif, and rescanning makes m stale. The log check shows one
    // line from the read, while the refused write logs under another name.
    link_->emu().tree().add({2}, std::make_unique<vemu::Devzero>());
    ASSERT_EQ(quelt_identify_scan(link_->domain()), E_QUELT_OK);
    uint16_t v = 0;
    EXPECT_EQ(quelt_regif_read_16(m, 0, 1, &v), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(quelt_regif_write_16_noack(m, 0, 1, &v), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(log_.count_containing("quelt_regif_read(): invalid module handle !"), 1u);
}

// A handle kept past the close of its domain is refused, not followed into freed memory; it stays
// refused while later domains come and go.
TEST(RegifStaleHandles, HandleOfAClosedDomainIsRefused) {
    testsupport::LogCapture log;
    auto link = modtest::open_scanned(regif_tree());
    quelt_module* m = link->module(Addr{2});
    ASSERT_NE(m, nullptr);
    // Closes the domain that m belongs to. Each round then opens a new domain whose module at the
    // same address works while m stays refused.
    link.reset();
    for (int round = 0; round < 3; ++round) {
        auto other = modtest::open_scanned(regif_tree());
        uint16_t v = 0;
        EXPECT_FALSE(quelt_module_is_valid(m));
        EXPECT_EQ(quelt_regif_read_16(m, 0, 1, &v), E_QUELT_MODULE_INVALID);
        EXPECT_EQ(quelt_regif_write_16(m, 0, 1, &v), E_QUELT_MODULE_INVALID);
        EXPECT_EQ(quelt_regif_info_check(m), E_QUELT_MODULE_INVALID);
        EXPECT_EQ(quelt_regif_read_16(other->module(Addr{2}), 0, 1, &v), E_QUELT_OK);
    }
}

}  // namespace
