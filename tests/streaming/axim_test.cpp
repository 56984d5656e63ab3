// AXI master client against the emulated module and its memory: every burst form and alignment
// written and read back, the rule checks, error answers, and whole messages beside other writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "emu/streaming_models.h"
#include "modules/emu_domain.h"
#include "support/log_capture.h"

namespace {
using modtest::Addr;
using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 37 + seed * 11 + 1);
    return b;
}

class AximTest : public ::testing::Test {
  protected:
    void open(const vemu::AxiMaster::Options& o = {}, uint16_t write_axsize = 3) {
        vemu::Tree t(4);
        auto axi = std::make_unique<vemu::AxiMaster>(o);
        state_ = axi->state();
        state_->set_axsize(0, write_axsize);
        t.add({2}, std::move(axi));
        t.add_regif({3}, 64, 16);
        link_ = modtest::open_scanned(t);
        module_ = link_->module(Addr{2});
        ASSERT_NE(module_, nullptr);
        axim_ = axim_open(module_);
    }
    void TearDown() override { axim_close(axim_); }
    Bytes memory(uint64_t addr, size_t n) {
        std::lock_guard<std::mutex> lock(state_->mu);
        return Bytes(state_->memory.begin() + addr, state_->memory.begin() + addr + n);
    }
    // Header length of the last message of command `cmd` the module received.
    uint16_t last_length(uint8_t cmd) {
        uint16_t len = 0;
        for (const auto& r : link_->emu().received())
            if (quelt_header_get_cmd(&r.header) == cmd) len = quelt_header_get_length(&r.header);
        return len;
    }

    // Writes `data` from address 0 in incrementing bursts of `size` bytes, acknowledged at the end.
    void write_bursts(const Bytes& data, uint32_t size) {
        const size_t n = data.size() / size;
        for (size_t i = 0; i < n; ++i) {
            const quelt_axi_request w{0, AXI4_BURST_INCR, size, i * size,
                                      const_cast<uint8_t*>(data.data()) + i * size};
            ASSERT_EQ(axim_write_multi(axim_, &w, 1, i + 1 == n), E_QUELT_OK);
        }
    }
    // Reads of `back` from address 0 in incrementing bursts of `size` bytes.
    static std::vector<quelt_axi_request> read_bursts(Bytes& back, uint32_t size) {
        std::vector<quelt_axi_request> reads;
        for (size_t i = 0; i < back.size() / size; ++i)
            reads.push_back({0, AXI4_BURST_INCR, size, i * size, back.data() + i * size});
        return reads;
    }

    testsupport::LogCapture log_;
    std::shared_ptr<vemu::AxiMaster::State> state_;
    std::unique_ptr<modtest::Link> link_;
    quelt_module* module_ = nullptr;
    quelt_axim* axim_ = nullptr;
};

TEST_F(AximTest, OpenReadsControlSetsAndDerivesLimits) {
    open({32, 28, 1, true, false, 1u << 16});
    ASSERT_NE(axim_, nullptr);
    EXPECT_EQ(axim_->max_axsize, 2);
    EXPECT_EQ(axim_->addr_width, 28u);
    EXPECT_EQ(axim_->write_ctrl->AxSIZE, 3);  // as the module reports it, checked per burst
    EXPECT_EQ(axim_->read_ctrl->AxSIZE, 2);
}

TEST_F(AximTest, ClockAndResetFlagsDecideUse) {
    struct Case {
        uint16_t revision;
        bool clock, reset, usable;
    };
    for (const Case& c : {Case{1, true, false, true}, Case{1, false, false, false},
                          Case{1, true, true, false}, Case{0, false, true, true}}) {
        open({64, 32, c.revision, c.clock, c.reset, 4096});
        EXPECT_EQ(axim_ != nullptr, c.usable) << c.revision << c.clock << c.reset;
        EXPECT_EQ(log_.count_containing("AXI Clock not running or AXI Reset active"),
                  c.usable ? 0u : 1u);
        axim_close(axim_);
        axim_ = nullptr;
        log_.clear();
    }
}

TEST_F(AximTest, IncrementingBurstsOfEveryAlignmentReadBack) {
    open();
    ASSERT_NE(axim_, nullptr);
    struct Case {
        uint64_t addr;
        uint32_t size;
        uint16_t write_words;  // header length of the write: command word + data words
    };
    const Case cases[] = {
        {0x100, 8, 2}, {0x1004, 16, 4},     {0x207, 1, 2},       {0x302, 3, 2},  {0x406, 5, 3},
        {0x501, 7, 2}, {0x8000, 2048, 257}, {0x9001, 2047, 257}, {0x4FFC, 8, 3}, {0x3003, 100, 14},
    };
    std::vector<Bytes> data;
    std::vector<quelt_axi_request> writes, reads;
    std::vector<Bytes> back;
    for (size_t i = 0; i < std::size(cases); ++i) data.push_back(pattern(cases[i].size, i));
    // Each read lands between two guard bytes: the answer's lanes before and after the wanted
    // bytes must not reach the caller's buffer.
    for (size_t i = 0; i < std::size(cases); ++i) back.emplace_back(cases[i].size + 2, 0xEE);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.addr);
        const quelt_axi_request w{static_cast<uint8_t>(i), AXI4_BURST_INCR, c.size, c.addr,
                                  data[i].data()};
        ASSERT_EQ(axim_write_multi(axim_, &w, 1, true), E_QUELT_OK);
        EXPECT_EQ(last_length(AXIM_CMD_WRITE_ACK), c.write_words);
        EXPECT_EQ(memory(c.addr, c.size), data[i]);
        // Neighbouring bytes are untouched.
        EXPECT_EQ(memory(c.addr - 1, 1), Bytes{0});
        EXPECT_EQ(memory(c.addr + c.size, 1), Bytes{0});
        reads.push_back(
            {static_cast<uint8_t>(i), AXI4_BURST_INCR, c.size, c.addr, back[i].data() + 1});
    }
    ASSERT_EQ(axim_read_multi(axim_, reads.data(), static_cast<uint32_t>(reads.size())),
              E_QUELT_OK);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].addr);
        EXPECT_EQ(Bytes(back[i].begin() + 1, back[i].end() - 1), data[i]);
        EXPECT_EQ(back[i].front(), 0xEE);
        EXPECT_EQ(back[i].back(), 0xEE);
    }
}

TEST_F(AximTest, FixedAndWrappingBurstsFollowTheirAddressSequence) {
    open();
    ASSERT_NE(axim_, nullptr);
    // Wrapping 4 beats from 0x3018: bytes 0-7 land at 0x3018, bytes 8-31 wrap to 0x3000.
    Bytes wrap = pattern(32, 1);
    // Fixed 4 beats at 0x5000: every beat lands on the first, the last one stays.
    Bytes fixed = pattern(32, 2);
    const quelt_axi_request w[] = {{1, AXI4_BURST_WRAP, 32, 0x3018, wrap.data()},
                                   {2, AXI_BURST_FIXED, 32, 0x5000, fixed.data()}};
    ASSERT_EQ(axim_write_multi(axim_, w, 2, true), E_QUELT_OK);
    EXPECT_EQ(memory(0x3018, 8), Bytes(wrap.begin(), wrap.begin() + 8));
    EXPECT_EQ(memory(0x3000, 24), Bytes(wrap.begin() + 8, wrap.end()));
    EXPECT_EQ(memory(0x5000, 8), Bytes(fixed.begin() + 24, fixed.end()));
    EXPECT_EQ(memory(0x5008, 8), Bytes(8, 0));

    Bytes wrap_back(32), fixed_back(32), wrap16(128), wrap16_back(128);
    wrap16 = pattern(128, 3);
    const quelt_axi_request w16{3, AXI4_BURST_WRAP, 128, 0x6040, wrap16.data()};
    ASSERT_EQ(axim_write_multi(axim_, &w16, 1, false), E_QUELT_OK);
    quelt_axi_request r[] = {{1, AXI4_BURST_WRAP, 32, 0x3018, wrap_back.data()},
                             {2, AXI_BURST_FIXED, 32, 0x5000, fixed_back.data()},
                             {3, AXI4_BURST_WRAP, 128, 0x6040, wrap16_back.data()}};
    ASSERT_EQ(axim_read_multi(axim_, r, 3), E_QUELT_OK);
    EXPECT_EQ(wrap_back, wrap);
    for (int beat = 0; beat < 4; ++beat)
        EXPECT_EQ(Bytes(fixed_back.begin() + beat * 8, fixed_back.begin() + beat * 8 + 8),
                  Bytes(fixed.begin() + 24, fixed.end()));
    EXPECT_EQ(wrap16_back, wrap16);
    EXPECT_EQ(memory(0x6000, 64), Bytes(wrap16.begin() + 64, wrap16.end()));
}

TEST_F(AximTest, LargeReadBatchesRunInGroups) {
    open();
    ASSERT_NE(axim_, nullptr);
    const Bytes data = pattern(130 * 16, 4);
    const quelt_axi_request w{0, AXI4_BURST_INCR, 2048, 0x10000, const_cast<uint8_t*>(data.data())};
    const quelt_axi_request w2{0, AXI4_BURST_INCR, 32, 0x10800,
                               const_cast<uint8_t*>(data.data()) + 2048};
    ASSERT_EQ(axim_write_multi(axim_, &w, 1, false), E_QUELT_OK);
    ASSERT_EQ(axim_write_multi(axim_, &w2, 1, true), E_QUELT_OK);
    Bytes back(data.size());
    std::vector<quelt_axi_request> reads;
    for (uint32_t i = 0; i < 130; ++i)
        reads.push_back({static_cast<uint8_t>(i), AXI4_BURST_INCR, 16, 0x10000 + i * 16u,
                         back.data() + i * 16});
    ASSERT_EQ(axim_read_multi(axim_, reads.data(), 130), E_QUELT_OK);
    EXPECT_EQ(back, data);
}

// A full group of 2 KiB reads whose answers come back together, one burst in the middle failing
// (beyond the memory: a decode error): the call fails with that burst's status, the bursts before
// and after it get their own bytes (each answer belongs to its request, in order), and the next
// group gets its own answers, none left over.
TEST_F(AximTest, PipelinedReadsWithABurstFailingInTheMiddle) {
    open();
    ASSERT_NE(axim_, nullptr);
    constexpr uint32_t kBursts = AXIM_READ_GROUP, kFailing = kBursts / 2, kSize = 2048;
    const Bytes data = pattern(size_t{kBursts} * kSize, 9);
    write_bursts(data, kSize);
    Bytes back(data.size());
    std::vector<quelt_axi_request> reads = read_bursts(back, kSize);
    reads[kFailing].byte_address = 1u << 20;  // the module's memory ends there
    EXPECT_EQ(axim_read_multi(axim_, reads.data(), kBursts), E_AXI_WRITE_ERR);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + kFailing * kSize),
              Bytes(data.begin(), data.begin() + kFailing * kSize));
    EXPECT_EQ(Bytes(back.begin() + (kFailing + 1) * kSize, back.end()),
              Bytes(data.begin() + (kFailing + 1) * kSize, data.end()));
    reads[kFailing].byte_address = uint64_t{kFailing} * kSize;
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(axim_read_multi(axim_, reads.data(), kBursts), E_QUELT_OK);
    EXPECT_EQ(back, data);
}

// The link drops in the middle of a group of reads whose answers come back together: the bursts
// answered before the drop still get their bytes, in order, the later ones are left alone, and
// the call fails with the link's failure as soon as it reaches the first burst that never came,
// instead of waiting out the answer time-out for the rest.
TEST_F(AximTest, LinkDroppingInTheMiddleOfAReadGroupKeepsTheBurstsThatCame) {
    open();
    ASSERT_NE(axim_, nullptr);
    constexpr uint32_t kBursts = AXIM_READ_GROUP, kSize = 2048, kAnswered = kBursts / 2;
    const Bytes data = pattern(size_t{kBursts} * kSize, 3);
    write_bursts(data, kSize);
    Bytes back(data.size());
    std::vector<quelt_axi_request> reads = read_bursts(back, kSize);
    // The connection ends right after the answer to the request that uses up the count. The
    // emulator counts a request after answering it, so the acknowledged write just before may
    // still be counted here: then one burst fewer is answered.
    link_->emu().knobs().drop_after(kAnswered);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(axim_read_multi(axim_, reads.data(), kBursts), E_AXI_QUELT_ERR);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(QUELT_MODULE_ANSWER_TIMEOUT_MS / 2));
    EXPECT_EQ(quelt_domain_thread_status(link_->domain()), E_QUELT_BACKEND_READ_FAILED);
    uint32_t came = 0;
    auto burst = [](const Bytes& b, uint32_t i) {
        return Bytes(b.begin() + size_t{i} * kSize, b.begin() + size_t{i + 1} * kSize);
    };
    while (came < kBursts && burst(back, came) == burst(data, came)) ++came;
    EXPECT_TRUE(came == kAnswered || came == kAnswered - 1) << came;
    EXPECT_EQ(Bytes(back.begin() + size_t{came} * kSize, back.end()),
              Bytes(back.size() - size_t{came} * kSize, 0));
}

TEST_F(AximTest, RequestsBreakingTheRulesAreRefusedBeforeSending) {
    struct Case {
        uint8_t type;
        uint32_t size;
        uint64_t addr;
        uint16_t axsize;  // of the write channel
        quelt_status want;
        const char* says;
    };
    const Case cases[] = {
        {AXI4_BURST_INCR, 2056, 0, 3, E_AXI_WRONG_PARAM, "Burst length of 257 beats exceeds"},
        {AXI4_BURST_INCR, 2048, 0, 3, E_QUELT_OK, ""},
        {AXI4_BURST_INCR, 257, 0, 0, E_AXI_WRONG_PARAM, "Burst length of 257 beats exceeds"},
        {AXI4_BURST_WRAP, 24, 0, 3, E_AXI_WRONG_PARAM, "3 beats not allowed for wrapping"},
        {AXI4_BURST_WRAP, 32, 0, 3, E_QUELT_OK, ""},
        {AXI4_BURST_WRAP, 16, 0, 2, E_AXI_WRONG_PARAM, "not supported for subwords"},
        {3, 8, 0, 3, E_AXI_WRONG_PARAM, "Wrong burst type parameter"},
        {AXI4_BURST_INCR, 8, 0, 4, E_AXI_WRONG_PARAM, "AxSIZE=4 exceeds"},
        {AXI4_BURST_INCR, 4096, 0, 7, E_AXI_WRONG_PARAM, "AxSIZE=7 exceeds"},
        {AXI4_BURST_INCR, 0, 0, 3, E_AXI_WRONG_PARAM, "without data"},
        {AXI4_BURST_INCR, 8, 0xFFFFFFFCull, 3, E_AXI_WRONG_PARAM, "32-bit address range"},
        {AXI4_BURST_INCR, 8, 0x100000000ull, 3, E_AXI_WRONG_PARAM, "32-bit address range"},
    };
    Bytes data(4096, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        open({}, c.axsize);
        ASSERT_NE(axim_, nullptr);
        link_->emu().clear_received();
        log_.clear();
        const quelt_axi_request req{0, c.type, c.size, c.addr, data.data()};
        // A good request ahead of the bad one is not sent either: the batch is checked first.
        const quelt_axi_request batch[] = {{0, AXI4_BURST_INCR, 8, 0x40, data.data()}, req};
        EXPECT_EQ(axim_write_multi(axim_, batch, 2, true), c.want);
        if (c.want != E_QUELT_OK) {
            EXPECT_EQ(log_.count_containing(c.says), 1u);
            uint8_t dummy = 0;
            quelt_axi_request reg{0, AXI4_BURST_INCR, 1, 0x3, &dummy};
            ASSERT_EQ(axim_read_multi(axim_, &reg, 1), E_QUELT_OK);  // a round trip
            EXPECT_EQ(link_->emu().received().size(), 1u);
        }
        axim_close(axim_);
        axim_ = nullptr;
    }
}

TEST_F(AximTest, PageCrossingIsOnlyWarnedAtTheAxiDebugBit) {
    open();
    ASSERT_NE(axim_, nullptr);
    Bytes data = pattern(8, 6);
    const quelt_axi_request req{0, AXI4_BURST_INCR, 8, 0xFFC, data.data()};
    const uint32_t saved = quelt_get_debug_flags();
    for (uint32_t flags : {0u, uint32_t{QUELT_DEBUG_AXI}}) {
        quelt_set_debug_flags(flags);
        log_.clear();
        EXPECT_EQ(axim_write_multi(axim_, &req, 1, true), E_QUELT_OK);
        EXPECT_EQ(log_.count_containing("passes 4kByte boundary"), flags ? 1u : 0u);
        EXPECT_EQ(log_.count_containing("AXI Write Ack (byte_address=0xFFC"), flags ? 1u : 0u);
    }
    quelt_set_debug_flags(saved);
    EXPECT_EQ(memory(0xFFC, 8), data);
}

TEST_F(AximTest, ErrorAnswersMapToStatuses) {
    open({64, 32, 1, true, false, 1u << 16});
    ASSERT_NE(axim_, nullptr);
    struct Case {
        uint8_t status;  // injected; 0 = none
        uint64_t addr;   // beyond the memory: the module answers a decode error
        quelt_status want;
    };
    const Case cases[] = {
        {0, 0x100, E_QUELT_OK},       {1, 0x100, E_QUELT_OK},        {2, 0x100, E_AXI_WRITE_ERR},
        {15, 0x100, E_AXI_WRITE_ERR}, {0, 0x10000, E_AXI_WRITE_ERR},
    };
    Bytes data = pattern(16, 5), back(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status * 1000000 + c.addr);
        quelt_axi_request req{0, AXI4_BURST_INCR, 16, c.addr, data.data()};
        if (c.status) state_->fail_next(1, c.status);
        EXPECT_EQ(axim_write_multi(axim_, &req, 1, true), c.want);
        req.data = back.data();
        if (c.status) state_->fail_next(1, c.status);
        EXPECT_EQ(axim_read_multi(axim_, &req, 1), c.want);
    }
    // A failing read in a group: the call fails, and the next one gets its own answers.
    Bytes a(8), b(8);
    quelt_axi_request two[] = {{0, AXI4_BURST_INCR, 8, 0x100, a.data()},
                               {0, AXI4_BURST_INCR, 8, 0x108, b.data()}};
    state_->fail_next(1, 2);
    EXPECT_EQ(axim_read_multi(axim_, two, 2), E_AXI_WRITE_ERR);
    ASSERT_EQ(axim_read_multi(axim_, two, 2), E_QUELT_OK);
    EXPECT_EQ(a, Bytes(data.begin(), data.begin() + 8));
    EXPECT_EQ(b, Bytes(data.begin() + 8, data.end()));
}

// Another thread writes register messages while bursts go out: every AXI message reaches the
// module whole, so memory, registers and the word stream all come out right.
TEST_F(AximTest, OtherWritersNeverSplitAMessage) {
    open();
    ASSERT_NE(axim_, nullptr);
    modtest::Addr regif{3};
    constexpr int kRounds = 150;
    std::thread other([&] {
        for (int i = 0; i < kRounds * 4; ++i) {
            const quelt_msg msg[3] = {quelt_header_create(QUELT_CMD_WRITE, 0, 2, 0),
                                      (uint64_t{1} << 16) | static_cast<uint64_t>(i % 16),
                                      static_cast<uint64_t>(i)};
            ASSERT_EQ(quelt_write(link_->domain(), regif, msg), E_QUELT_OK);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        const Bytes data = pattern(1020, i);
        const quelt_axi_request w{0, AXI4_BURST_INCR, 1020, 0x1003,
                                  const_cast<uint8_t*>(data.data())};
        ASSERT_EQ(axim_write_multi(axim_, &w, 1, true), E_QUELT_OK);
        ASSERT_EQ(memory(0x1003, 1020), data) << i;
    }
    other.join();
    uint8_t dummy = 0;
    quelt_axi_request r{0, AXI4_BURST_INCR, 1, 0, &dummy};
    ASSERT_EQ(axim_read_multi(axim_, &r, 1), E_QUELT_OK);
    // Every word on the link belongs to a message the module handled: none was dropped as
    // garbage, none swallowed into another message.
    size_t words = 0, bad = 0;
    for (const auto& m : link_->emu().received()) {
        bad += m.outcome != vemu::Outcome::handled;
        words += m.addr.size() + 1 + m.payload.size();
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(link_->emu().raw_words().size(), words);
    for (uint32_t reg = 0; reg < 16; ++reg)
        EXPECT_EQ(link_->emu().tree().regif_value({3}, reg),
                  uint64_t{kRounds * 4 - 1 - (kRounds * 4 - 1 - reg) % 16});  // its last write
}
}  // namespace
