// Alignment of one hop of a clock between neighbouring motherboards: the PLL delay and phase of
// both ends are stepped until the round trip turns from odd to even, the edge is voted on,
// corrected by the firmware's constant, checked, and the hop is padded to 8 cycles.
#include <algorithm>

#include "clock/align/align_internal.h"
#include "clock/clock_log.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock_mgmt.h"

using namespace ctrlfpga;
using namespace clockmgmt;

namespace {

// Aligns one clock across a single cable hop between neighbouring boards. A Hop holds the two
// boards, their clock-FPGA interfaces, the divider and the last two round-trip readings, and
// measure trains the PLLs at a delay and phase and then runs the trip test. align_once saves the
// SYNC muxes, initialises the PLLs and loops the path, votes a delay and then a phase at the
// odd-to-even edge of the trip, applies the firmware correction and pads the hop in finish. The
// public entry repeats align_once up to VEXTREL_ALIGN_RESTARTS times, restoring the saved muxes
// after each pass, and any error ends it at once.
constexpr int32_t kNoResponse = -1;
constexpr uint16_t kRegSimMux = 66;
// Target hop time in cycles; finish pads the measured half round trip up to this.
constexpr int kHopCycles = 8;
constexpr const char* kChannel = "vextrel_acm_synchronize_mb2mb_channel";

// Outcome of one pass over the hop: done, or start the hop again.
enum class Pass { done, restart };

struct Hop {
    vextrel_handle* h;
    int32_t k;
    uint32_t f;
    quelt_module *src_if, *dst_if;
    // Source and target board indices.
    int32_t s, t;
    // True when the clock travels to the higher-numbered board; it picks the mux codes and the hop
    // register.
    bool next = false;
    int32_t clkdiv = 0;
    // SYNC mux codes saved before training and written back after each attempt.
    int32_t saved_s = 0, saved_t = 0;
    // Latest and previous round-trip readings; measure moves trip into prev before each test.
    int32_t trip = 0, prev = 0;

    int gen(int32_t board) const { return generation_of(h->mb[board]); }
    // The edge is the step where the trip goes from odd to even; e.g. prev 13, trip 14.
    bool edge() const { return prev % 2 == 1 && trip % 2 == 0; }

    int32_t measure(int32_t d, int32_t p) {
        // Both PLLs are retrained at delay d and phase p before the test measures the trip; the
        // test routine follows the source board's generation.
        int32_t st = vextrel_mb2mb_pll_train(h, s, t, src_if, dst_if, k, next, clkdiv, d, p);
        if (st != E_VEXTREL_OK) return st;
        prev = trip;
        return gen(s) == 2 ? vextrel_gen2_acm_clkfpga_run_test(src_if, k, &trip)
                           : vextrel_acm_clkfpga_run_test(src_if, k, &trip);
    }
};

int32_t compute_clkdiv(const Hop& hop) {
    // The divider is the largest whole number with f*clkdiv within 1.8e9 for a second-generation
    // source, or within 1e9 otherwise; e.g. 100 MHz gives 18 or 10.
    const uint64_t v = hop.gen(hop.s) == 2 ? 1800000000u : 1000000000u;
    uint64_t clkdiv = v / hop.f;
    while (hop.f * clkdiv > v) --clkdiv;
    // A first-generation target turns 5 into 4; e.g. 200 MHz from a first-generation source gives
    // 1e9/2e8 = 5, then 4.
    if (hop.gen(hop.t) == 1 && clkdiv == 5) clkdiv = 4;
    return static_cast<int32_t>(clkdiv);
}

int32_t save_sync(const Hop& hop, int32_t board, int32_t* code) {
    const vextrel_motherboard& mb = hop.h->mb[board];
    // First-generation boards keep the code in register kClkRegMuxFirst+k of clk23.
    if (generation_of(mb) == 1) {
        VEXTREL_CLOCK_DEBUG_AS(kChannel, " \t(gen1 MB)\n");
        uint16_t v = 0;
        const int32_t s = read_reg(mb.clk23, static_cast<uint16_t>(kClkRegMuxFirst + hop.k), &v);
        *code = v;
        return s;
    }
    VEXTREL_CLOCK_DEBUG_AS(kChannel, board == hop.t ? " \t (gen2 MB)\n" : " \t(gen2 MB)\n");
    int32_t s = vextrel_acm_get_syncmux(hop.h, board, hop.k, code);
    // In simulation the queried code is replaced by register kRegSimMux+k of clk23.
    if (s != E_VEXTREL_OK || !hop.h->simulation) return s;
    uint16_t v = 0;
    s = read_reg(mb.clk23, static_cast<uint16_t>(kRegSimMux + hop.k), &v);
    *code = v;
    return s;
}

int32_t restore_sync(const Hop& hop) {
    int32_t s = vextrel_acm_setup_syncmux(hop.h, hop.s, hop.k, hop.saved_s);
    if (s == E_VEXTREL_OK) s = vextrel_acm_setup_syncmux(hop.h, hop.t, hop.k, hop.saved_t);
    return s;
}

int32_t prepare(Hop& hop, bool src_initialised) {
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "Save actual status of multiplexer for destination FPGA\n");
    // Both codes are saved before any mux is changed, so restore_sync can put them back.
    int32_t s = save_sync(hop, hop.t, &hop.saved_t);
    if (s != E_VEXTREL_OK) return s;
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "Save actual status of multiplexer for source FPGA\n");
    if ((s = save_sync(hop, hop.s, &hop.saved_s)) != E_VEXTREL_OK) return s;
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "Initialize PLL for training\n");
    const auto init = [&hop](int32_t board, quelt_module* regif) {
        return hop.gen(board) == 2 ? vextrel_gen2_mb2mb_pll_init(regif, hop.k, hop.clkdiv)
                                   : vextrel_mb2mb_pll_init(regif, hop.k, hop.clkdiv);
    };
    // A source already set up by an earlier hop of the chain keeps its PLL state; the target is
    // always initialised.
    if (!src_initialised && (s = init(hop.s, hop.src_if)) != E_VEXTREL_OK) return s;
    if ((s = init(hop.t, hop.dst_if)) != E_VEXTREL_OK) return s;
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "prepare SYNC multiplexers for training\n");
    // The source and target muxes point at each other, so SYNC loops over the cable and the trip
    // test sees the round trip.
    s = vextrel_acm_setup_syncmux(hop.h, hop.s, hop.k,
                                  hop.next ? VEXTREL_MUX_NEXT_MB : VEXTREL_MUX_PREV_MB);
    if (s != E_VEXTREL_OK) return s;
    return vextrel_acm_setup_syncmux(hop.h, hop.t, hop.k,
                                     hop.next ? VEXTREL_MUX_PREV_MB : VEXTREL_MUX_NEXT_MB);
}

// Coarse and fine search for the delay at which the trip turns even; D0 into *d0.
int32_t find_delay(Hop& hop, int32_t* d0) {
    // The coarse step is clkdiv/8 rounded up, e.g. clkdiv 18 gives 3 and clkdiv 10 gives 2; the
    // coarse scan covers delays 0..clkdiv+5.
    const int32_t step = (hop.clkdiv + 7) / 8;
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "===== find PLL delay (step size %d) ===== \n", step);
    int32_t d = 0;
    bool found = false;
    for (; d <= hop.clkdiv + 5; d += step) {
        int32_t s = hop.measure(d, 0);
        if (s != E_VEXTREL_OK) return s;
        VEXTREL_CLOCK_DEBUG_AS(kChannel, "pll_delay=%d: trip time %d\n", d, hop.trip);
        // A zero trip means nothing came back, so the hop is abandoned with kNoResponse instead of
        // being retried.
        if (hop.trip == 0) {
            VEXTREL_ERROR(
                "motherboard-to-motherboard synchronization failed! No response from target "
                "motherboard!\n");
            return kNoResponse;
        }
        // d > 0 requires an earlier coarse reading in prev. On an edge, trip is set back to the
        // odd reading taken before it.
        if (hop.edge() && d > 0) {
            hop.trip = hop.prev;
            found = true;
            break;
        }
    }
    // With no edge the fine search starts from delay 0.
    if (!found) d = 0;
    if (step == 1) {
        *d0 = d;
        return E_VEXTREL_OK;
    }
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "===== find PLL delay (step size 1) ===== \n");
    // The fine window spans one step on either side, clipped to 0 and clkdiv+3 with the upper end
    // excluded; e.g. an edge at 6 with step 2 scans 4..7. D0 defaults to the window's start.
    const int32_t lo = std::max(d - step, 0), hi = std::min(d + step, hop.clkdiv + 3);
    *d0 = lo;
    for (int32_t e = lo; e < hi; ++e) {
        int32_t s = hop.measure(e, 0);
        if (s != E_VEXTREL_OK) return s;
        VEXTREL_CLOCK_DEBUG_AS(kChannel, "pll_delay=%d: trip time %d\n", e, hop.trip);
        if (hop.edge() && e > lo) {
            *d0 = e - 1;
            hop.trip = hop.prev;
            break;
        }
    }
    return E_VEXTREL_OK;
}

// One refinement pass around `centre`; *estimate is set only when the pass sees an edge.
int32_t refine(Hop& hop, int pass, int32_t centre, bool* found, int32_t* estimate) {
    *found = false;
    // Four delays from centre-1 to centre+2 are tried; the first one only supplies the baseline
    // reading for the edge test.
    for (int32_t i = centre - 1; i <= centre + 2; ++i) {
        int32_t s = hop.measure(i, 0);
        if (s != E_VEXTREL_OK) return s;
        VEXTREL_CLOCK_DEBUG_AS(kChannel, "[%d] pll_delay=%d: trip time %d\n", pass, i, hop.trip);
        if (hop.edge() && i > centre - 1) {
            *estimate = i - 1;
            *found = true;
            hop.trip = hop.prev;
            return E_VEXTREL_OK;
        }
    }
    return E_VEXTREL_OK;
}

// Delay estimates: D0 and the refinement passes that saw an edge. *votes counts the winner.
int32_t vote_delay(Hop& hop, int32_t* delay, int32_t* votes) {
    int32_t d0 = 0;
    int32_t s = find_delay(hop, &d0);
    if (s != E_VEXTREL_OK) return s;
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "===== refine PLL delay ===== \n");
    // A D0 of 0 moves the centre to 1, so the refinement window does not start below delay 0.
    const int32_t centre = d0 == 0 ? 1 : d0;
    int32_t values[3] = {d0, 0, 0};
    int32_t n = 1;
    for (int pass = 1; pass <= 2; ++pass) {
        bool found = false;
        if ((s = refine(hop, pass, centre, &found, &values[n])) != E_VEXTREL_OK) return s;
        if (found) ++n;
        // When pass 1 agrees with D0, the value is counted a third time and pass 2 is skipped,
        // giving three equal estimates.
        if (pass == 1 && found && values[1] == d0) {
            values[n++] = d0;
            break;
        }
    }
    *delay = vextrel_most_frequent(values, n, votes);
    return E_VEXTREL_OK;
}

int32_t vote_phase(Hop& hop, int32_t delay, int32_t* phase, int32_t* votes) {
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "===== find PLL phase ===== \n");
    int32_t lo = 0, hi = 7;
    int32_t q[3] = {0, 0, 0};
    int32_t n = 0;
    // Up to three rounds; a round with no edge records hi, the top of its window.
    for (int r = 0; r < 3; ++r) {
        q[r] = hi;
        bool found = false;
        for (int32_t p = lo; p <= hi && !found; ++p) {
            int32_t s = hop.measure(delay, p);
            if (s != E_VEXTREL_OK) return s;
            VEXTREL_CLOCK_DEBUG_AS(kChannel, "pll_phase=%d: trip time %d\n", p, hop.trip);
            if (hop.edge() && p > lo) {
                q[r] = p - 1;
                hop.trip = hop.prev;
                found = true;
            }
        }
        n = r + 1;
        if (r == 0 && found) {
            // After a first edge the window narrows to q0-1..q0+2 within 0..7; e.g. q0 = 3 scans
            // 2..5. Without an edge the next round scans 0..7 again.
            lo = std::max(q[0] - 1, 0);
            hi = std::min(q[0] + 2, 7);
        }
        // Two agreeing rounds count as three votes and end the search.
        if (r == 1 && q[1] == q[0]) {
            q[2] = q[0];
            n = 3;
            break;
        }
    }
    *phase = vextrel_most_frequent(q, n, votes);
    return E_VEXTREL_OK;
}

// Moves the edge position by the firmware's correction; false when it leaves the PLL's range.
int32_t correct(Hop& hop, int32_t* delay, int32_t* phase) {
    int32_t c = 0;
    int32_t s = vextrel_mb2mb_correction(hop.h, hop.s, hop.t, hop.k, &c);
    if (s != E_VEXTREL_OK) return s;
    // Delay and phase are joined into eighths of a delay step; e.g. delay 5, phase 3 gives 43.
    int32_t x = 8 * *delay + *phase;
    if (hop.gen(hop.t) == 1) {
        // First-generation targets add the correction directly; e.g. 43 + 4 = 47 gives delay 5,
        // phase 7.
        x += c;
        *delay = x / 8;
        *phase = x % 8;
        return E_VEXTREL_OK;
    }
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "Best delay (pre-adapted): pll_delay=%d pll_phase=%d \n",
                           *delay, *phase);
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "Add Gen2 MB static offset \n");
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "got correction %d from table\n", c);
    // On second-generation targets the correction is subtracted, wrapping by one period of
    // 8*clkdiv eighths when it exceeds x; e.g. clkdiv 18, x 10, c 20 gives a = 124 and x = 134, so
    // delay 16, phase 6.
    const int32_t a = x < c ? 8 * hop.clkdiv - c : -c;
    VEXTREL_CLOCK_DEBUG_AS(kChannel,
                           "add correction %d manual  (phase = %d, clkdiv= %d, pll_delay_avg= %d, "
                           "pll_phase_avg= %d): \n",
                           a, x, hop.clkdiv, *delay, *phase);
    x += a;
    *delay = x / 8;
    *phase = x % 8;
    VEXTREL_CLOCK_DEBUG_AS(
        kChannel,
        "after correction (%d manual)  (phase = %d, clkdiv= %d, pll_delay_avg= %d, "
        "pll_phase_avg= %d): \n",
        a, x, hop.clkdiv, *delay, *phase);
    // Second-generation results above delay 64 are rejected.
    if (*delay > 64) return E_VEXTREL_INTERNAL_ERROR;
    return E_VEXTREL_OK;
}

// Checks the corrected setting and pads the hop to 8 cycles.
int32_t finish(Hop& hop, int32_t delay, int32_t phase, Pass* pass) {
    int32_t s = vextrel_mb2mb_pll_train(hop.h, hop.s, hop.t, hop.src_if, hop.dst_if, hop.k,
                                        hop.next, hop.clkdiv, delay, phase);
    if (s != E_VEXTREL_OK) return s;
    // A single test at the final setting gives the trip used for padding.
    s = hop.gen(hop.s) == 2 ? vextrel_gen2_acm_clkfpga_run_test(hop.src_if, hop.k, &hop.trip)
                            : vextrel_acm_clkfpga_run_test(hop.src_if, hop.k, &hop.trip);
    if (s != E_VEXTREL_OK) return s;
    // An even trip from a second-generation target at the chosen setting sends the hop round again
    // rather than failing.
    if (hop.gen(hop.t) == 2 && hop.trip % 2 == 0) {
        VEXTREL_CLOCK_DEBUG_AS(
            kChannel, "Executing test for gen2 MB once again. Unexpected trip time detected!!!");
        *pass = Pass::restart;
        return E_VEXTREL_OK;
    }
    // Odd trips round up to even, so raw trips 9..16 are accepted; e.g. 11 becomes 12.
    const int32_t trip = hop.trip + hop.trip % 2;
    if (trip < 9 || trip > 16) {
        VEXTREL_ERROR("vextrel_acm_synchronize_mb2mb_channel: unexpected trip time %d\n", trip);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "add delay for unified mb2mb hop time of 8 cycles\n");
    // Half the trip is the hop time, and the gap to 8 cycles goes into the source block's hop
    // register for this direction; e.g. 12 writes 2. A trip of 16 writes nothing.
    if (trip != 16) {
        const uint16_t base = block_base(hop.gen(hop.s), hop.k);
        const auto reg = static_cast<uint16_t>(base + (hop.next ? kBlockHopNext : kBlockHopPrev));
        if ((s = write_reg(hop.src_if, reg, static_cast<uint16_t>(kHopCycles - trip / 2))) !=
            E_VEXTREL_OK)
            return s;
    }
    *pass = Pass::done;
    return E_VEXTREL_OK;
}

int32_t align_once(Hop& hop, bool src_initialised, Pass* pass) {
    *pass = Pass::restart;
    // Resetting both readings keeps the first edge test of a new attempt from seeing the previous
    // attempt's values.
    hop.trip = hop.prev = 0;
    int32_t s = prepare(hop, src_initialised);
    if (s != E_VEXTREL_OK) return s;
    int32_t delay = 0, phase = 0, votes = 0;
    if ((s = vote_delay(hop, &delay, &votes)) != E_VEXTREL_OK) return s;
    // Fewer than two agreeing delay estimates means a restart, not an error.
    if (votes < 2) {
        VEXTREL_CLOCK_DEBUG_AS(kChannel, "Only %d / %d valid phase measurements. Retrying...\n",
                               votes, 3);
        return E_VEXTREL_OK;
    }
    if ((s = vote_phase(hop, delay, &phase, &votes)) != E_VEXTREL_OK) return s;
    // The same two-vote rule applies to the phase.
    if (votes < 2) {
        VEXTREL_CLOCK_DEBUG_AS(kChannel, "Only %d / %d valid phase measurements. Retrying...\n",
                               votes, 3);
        return E_VEXTREL_OK;
    }
    // The cable-delay estimate uses the voted values from before the correction.
    VEXTREL_CLOCK_DEBUG_AS(kChannel,
                           "clock %d from MB #%d to MB #%d is aligned. cable delay approx. %.3f ns "
                           "(+n*%.3f ns).\n",
                           hop.k, hop.s, hop.t, hop.clkdiv - delay - phase / 8.0 - 1 / 8.0,
                           static_cast<double>(hop.clkdiv));
    if ((s = correct(hop, &delay, &phase)) != E_VEXTREL_OK) return s;
    return finish(hop, delay, phase, pass);
}

}  // namespace

extern "C" {

int32_t vextrel_acm_synchronize_mb2mb_channel(vextrel_handle* h, int32_t clock, uint32_t freq_hz,
                                              quelt_module* src_if, quelt_module* dst_if,
                                              int32_t src, int32_t dst, int32_t src_initialised) {
    if (!mb_in_range(h, src) || !mb_in_range(h, dst) || clock < 0 || clock > 7 || freq_hz == 0)
        return E_VEXTREL_WRONG_PARAMETER;
    // Aggregate order fills h, k, f, the two interfaces, then s and t; the other members keep
    // their defaults.
    Hop hop{h, clock, freq_hz, src_if, dst_if, src, dst};
    hop.next = dst > src;
    hop.clkdiv = compute_clkdiv(hop);
    VEXTREL_CLOCK_DEBUG_AS(kChannel, "Synchronizing clock[%d] from MB[%d] to MB[%d] (clkdiv=%d)\n",
                           clock, src, dst, hop.clkdiv);
    for (int attempt = 0; attempt < VEXTREL_ALIGN_RESTARTS; ++attempt) {
        Pass pass = Pass::restart;
        int32_t s = align_once(hop, src_initialised != 0, &pass);
        if (s != E_VEXTREL_OK) return s;
        // The saved muxes are written back after every pass that returns OK, whether it ended in
        // restart or done.
        if ((s = restore_sync(hop)) != E_VEXTREL_OK) return s;
        if (pass == Pass::done) return E_VEXTREL_OK;
    }
    VEXTREL_ERROR("Clock %d from MB #%d to MB #%d did not align after %d attempts\n", clock, src,
                  dst, VEXTREL_ALIGN_RESTARTS);
    return E_VEXTREL_TIMEOUT;
}
}
