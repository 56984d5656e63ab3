// Trip-time tests of the alignment blocks, the vote over repeated estimates and the correction
// constants of the clock FPGA revisions.
#include "clock/align/align_internal.h"
#include "clock/clock_log.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "quelt/regif.h"

using namespace ctrlfpga;
using namespace clockmgmt;

namespace {

// kTestArm is written to the test control register, then kTestRun. The test counts as finished
// only when the register reads back exactly kTestFinished.
constexpr uint16_t kTestArm = 0x2000, kTestRun = 0xC00F, kTestFinished = 1;
// Bin i of the histogram counts trips of kFirstTrip + i, so the eight bins cover trip times 9 to
// 16.
constexpr int kBins = 8, kFirstTrip = 9;

// Runs the test and reads the histogram of trip times 9..16.
int32_t histogram(int generation, quelt_module* regif, int32_t clock, uint16_t* bins) {
    const uint16_t base = block_base(generation, clock);
    const auto control = static_cast<uint16_t>(base + kBlockTest);
    int32_t s = write_reg(regif, control, kTestArm);
    if (s == E_VEXTREL_OK) s = write_reg(regif, control, kTestRun);
    bool finished = false;
    // The loop ends on the first read failure, on completion, or after VEXTREL_ALIGN_POLLS reads.
    for (int poll = 0; poll < VEXTREL_ALIGN_POLLS && s == E_VEXTREL_OK && !finished; ++poll) {
        uint16_t v = 0;
        s = read_reg(regif, control, &v);
        finished = v == kTestFinished;
    }
    if (s != E_VEXTREL_OK) return s;
    if (!finished) {
        VEXTREL_ERROR("Trip-time test of clock %d did not finish\n", clock);
        return E_VEXTREL_TIMEOUT;
    }
    s = quelt_regif_read_16(regif, static_cast<uint16_t>(base + kBlockHistogram), kBins, bins);
    // The control register is reset to 0 only after the histogram has been read successfully.
    if (s == E_VEXTREL_OK) s = write_reg(regif, control, 0);
    return s;
}

// Scans from the top bin down and returns the highest bin that reaches threshold, or -1 if none
// does. With bins {0, 3, 10, 9, 0, 0, 0, 0} and threshold 8, it returns 3, which the callers turn
// into trip 12.
int highest_bin(const uint16_t* bins, int threshold) {
    for (int i = kBins - 1; i >= 0; --i)
        if (bins[i] >= threshold) return i;
    return -1;
}

void log_histogram(const char* function, const uint16_t* bins, int32_t trip) {
    VEXTREL_CLOCK_DEBUG_AS(function, "Histogram:\n");
    for (int i = 0; i < kBins; ++i)
        VEXTREL_CLOCK_DEBUG_AS(function, "  %d:%d\n", kFirstTrip + i, bins[i]);
    VEXTREL_CLOCK_DEBUG_AS(function, " max=%d\n", trip);
}

// Revision rows of the correction table: pairs for k = 0..7, a hop to a lower index first.
struct CorrectionRow {
    // Only the first revision_count entries are compared. Unused slots are zero-filled.
    uint32_t revisions[5];
    int revision_count;
    // values[k][0] is used when src > dst and values[k][1] otherwise, where k is the clock index.
    int8_t values[8][2];
};
const CorrectionRow kRows[] = {
    {{2314}, 1, {{11, 9}, {11, 11}, {10, 11}, {10, 12}, {11, 9}, {9, 11}, {10, 11}, {10, 11}}},
    {{1746, 1767, 1825, 1970, 2069},
     5,
     {{11, 9}, {11, 11}, {10, 11}, {10, 12}, {11, 9}, {9, 11}, {10, 11}, {10, 12}}},
    {{0, 368}, 2, {{4, 4}, {4, 4}, {4, 4}, {4, 5}, {4, 5}, {5, 5}, {4, 5}, {4, 5}}},
};

// Linear search in which the first row listing the revision wins. Returns nullptr when no row
// lists it.
const CorrectionRow* row_of(uint32_t revision) {
    for (const CorrectionRow& r : kRows)
        for (int i = 0; i < r.revision_count; ++i)
            if (r.revisions[i] == revision) return &r;
    return nullptr;
}

// The generation is taken from the source board only. On the second generation, three revisions
// are compared, because the caller takes r from s.clk01_rev itself. Otherwise all eight revisions
// of both boards must equal r.
bool same_firmware(const vextrel_motherboard& s, const vextrel_motherboard& t, uint32_t r) {
    if (generation_of(s) == 2) return s.clk23_rev == r && t.clk01_rev == r && t.clk23_rev == r;
    const uint32_t revs[8] = {s.clk01_rev, s.clk23_rev, s.clk45_rev, s.clk67_rev,
                              t.clk01_rev, t.clk23_rev, t.clk45_rev, t.clk67_rev};
    for (uint32_t v : revs)
        if (v != r) return false;
    return true;
}

}  // namespace

extern "C" {

// Uses threshold 8. When no bin reaches it, *trip is set to 0.
int32_t vextrel_acm_clkfpga_run_test(quelt_module* regif, int32_t clock, int32_t* trip) {
    uint16_t bins[kBins] = {};
    const int32_t s = histogram(1, regif, clock, bins);
    if (s != E_VEXTREL_OK) return s;
    const int bin = highest_bin(bins, 8);
    *trip = bin < 0 ? 0 : kFirstTrip + bin;
    log_histogram(__func__, bins, *trip);
    return E_VEXTREL_OK;
}

// *trip is both input and output. The threshold is 12 first, and only when no bin reaches it and
// *trip arrives as 0 is threshold 8 tried. If neither pass finds a bin, *trip keeps its incoming
// value.
int32_t vextrel_gen2_acm_clkfpga_run_test(quelt_module* regif, int32_t clock, int32_t* trip) {
    uint16_t bins[kBins] = {};
    const int32_t s = histogram(2, regif, clock, bins);
    if (s != E_VEXTREL_OK) return s;
    int bin = highest_bin(bins, 12);
    if (bin < 0 && *trip == 0) {
        VEXTREL_CLOCK_DEBUG_AS(__func__, "Trying with half of histogram\n");
        bin = highest_bin(bins, 8);
    }
    if (bin >= 0) *trip = kFirstTrip + bin;
    log_histogram(__func__, bins, *trip);
    return E_VEXTREL_OK;
}

// Checks the arguments, then that both boards share the source's CLK01 revision, then that a
// correction row exists, and only then the clock range. For revision 1825, clock 3, src 2 and dst
// 0, src > dst selects values[3][0] of the second row, which is 10.
int32_t vextrel_mb2mb_correction(vextrel_handle* h, int32_t src, int32_t dst, int32_t clock,
                                 int32_t* correction) {
    if (h == nullptr || correction == nullptr || src == dst || src < 0 || dst < 0 ||
        src >= h->mb_count || dst >= h->mb_count) {
        VEXTREL_ERROR("Internal error (PLL Correction)");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    const vextrel_motherboard& s = h->mb[src];
    const uint32_t r = s.clk01_rev;
    if (!same_firmware(s, h->mb[dst], r)) {
        VEXTREL_ERROR(
            "Multi-motherboard clock distribution is only supported if all motherboards have the "
            "same firmware. %d \n",
            static_cast<int>(r));
        return E_VEXTREL_INVALID_VERSION;
    }
    const CorrectionRow* row = row_of(r);
    if (row == nullptr) {
        VEXTREL_ERROR("Unsupported CLK01 revision %d\n", static_cast<int>(r));
        return E_VEXTREL_INVALID_VERSION;
    }
    if (clock < 0 || clock > 7) {
        VEXTREL_ERROR("Illegal clock index %d\n", clock);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    *correction = row->values[clock][src > dst ? 0 : 1];
    return E_VEXTREL_OK;
}

// Quadratic count in which each value is counted from its own position onward, so its first
// occurrence sees the full count. Ties go to the earliest value because the comparison is strict:
// {3, 5, 5, 3} returns 3 with 2 occurrences. An empty array returns 0 with 0 occurrences, and
// occurrences may be null.
int32_t vextrel_most_frequent(const int32_t* values, int32_t count, int32_t* occurrences) {
    int32_t best = 0, best_count = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t n = 0;
        for (int32_t j = i; j < count; ++j)
            if (values[j] == values[i]) ++n;
        if (n > best_count) {
            best = values[i];
            best_count = n;
        }
    }
    if (occurrences) *occurrences = best_count;
    return best;
}
}
