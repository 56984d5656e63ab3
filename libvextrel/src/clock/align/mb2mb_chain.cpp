// Alignment of a clock over every hop of the chain that receives it from one motherboard.
#include "clock/align/align_internal.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock.h"
#include "vextrel/clock_mgmt.h"

using namespace ctrlfpga;
using namespace clockmgmt;

namespace {

// Measures a clock on its source motherboard, checks its frequency, then walks outward in both
// directions, aligning each board-to-board hop for as long as the next board takes that clock from
// its neighbour. The walk up starts at w+1 and stops at the first board whose mux is not
// VEXTREL_MUX_PREV_MB; the walk down starts at w-1 and stops at the first board whose mux is not
// VEXTREL_MUX_NEXT_MB. One initialised flag is shared by every hop, so only the first hop
// initialises its source PLL. The public entry runs all of this under the handle's lock.
constexpr uint32_t kMinHz = 20000000u, kMinHzGen2 = 22000000u, kMaxHz = 220000000u;
// Per-clock register base that supplies the mux code in simulation.
constexpr uint16_t kRegSimMux = 66;

bool any_second_generation(const vextrel_handle* h) {
    for (int32_t i = 0; i < h->mb_count; ++i)
        if (generation_of(h->mb[i]) == 2) return true;
    return false;
}

// Source code of clock `k` of board `board`, read the way boards of `generation` are read.
int32_t clock_source(vextrel_handle* h, int32_t board, int generation, int32_t k, int32_t* code) {
    const vextrel_motherboard& mb = h->mb[board];
    uint16_t v = 0;
    // Second-generation boards are read through the ACM mux query; in simulation that result is
    // replaced by register kRegSimMux+k of clk01.
    if (generation == 2) {
        int32_t s = vextrel_acm_get_clkmux(h, board, k, code);
        if (s != E_VEXTREL_OK || !h->simulation) return s;
        s = read_reg(mb.clk01, static_cast<uint16_t>(kRegSimMux + k), &v);
        *code = v;
        return s;
    }
    const int32_t s = read_reg(mb.clk01, static_cast<uint16_t>(kClkRegMuxFirst + k), &v);
    *code = v;
    return s;
}

int32_t check_frequency(const vextrel_handle* h, int32_t w, int32_t k, uint32_t f) {
    const double mhz = f / 1e6;
    // The accepted range is 20..220 MHz inclusive.
    if (f < kMinHz || f > kMaxHz) {
        VEXTREL_ERROR(
            "MB[%d].clock[%d] has a frequency of %d Hz (%.2f MHz) which is out of the range %d Hz "
            "... 2%d Hz\n",
            w, k, static_cast<int>(f), mhz, 20000000, 220000000);
        return E_VEXTREL_WRONG_CLOCKFREQUENCY;
    }
    // A single second-generation board anywhere raises the floor to 22 MHz for every clock; e.g.
    // 21 MHz passes the first test and fails here.
    if (any_second_generation(h) && f < kMinHzGen2) {
        VEXTREL_ERROR(
            "Gen2 MB[%d].clock[%d] has a frequency of %d Hz (%.2f MHz) which is out of the range "
            "%d Hz ... 2%d Hz\n",
            w, k, static_cast<int>(f), mhz, 22000000, 220000000);
        return E_VEXTREL_WRONG_CLOCKFREQUENCY;
    }
    return E_VEXTREL_OK;
}

// Aligns the hop from `from` to `to`, the blocks chosen by the generation of board `n`.
int32_t hop(vextrel_handle* h, int32_t k, uint32_t f, int32_t n, int32_t from, int32_t to,
            bool* initialised) {
    // Both ends use blocks chosen by board n's generation; n is the receiver on the walk up and
    // the sender on the walk down.
    const int g = generation_of(h->mb[n]);
    const int32_t s = vextrel_acm_synchronize_mb2mb_channel(
        h, k, f, block_interface(h->mb[from], g, k), block_interface(h->mb[to], g, k), from, to,
        *initialised);
    *initialised = true;
    return s;
}

}  // namespace

extern "C" {

int32_t __vextrel_acm_synchronize_mb2mb(vextrel_handle* h, int32_t w, int32_t k) {
    if (h == nullptr) {
        VEXTREL_ERROR("Illegal parameter for vextrel=NULL\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (k < 0 || k > 7) {
        VEXTREL_ERROR("Illegal parameter for clock=%d\n", k);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (w < 0 || w >= h->mb_count) {
        VEXTREL_ERROR("Illegal parameter for mbidx_source=%d\n", w);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK, "Measuring clock #%d...\n", k);
    uint32_t f = 0;
    // The frequency measured here feeds both the range check and every hop's divider.
    int32_t s = vextrel_acm_measure_clock(h, w, k, &f);
    if (s == E_VEXTREL_OK) s = check_frequency(h, w, k, f);
    if (s != E_VEXTREL_OK) return s;
    VEXTREL_INFO(
        "Synchronizing MB[%d].clock[%d] at frequency %d Hz (%.2f MHz) with other "
        "motherboards.\n",
        w, k, static_cast<int>(f), f / 1e6);
    bool initialised = false;
    for (int32_t n = w + 1; n < h->mb_count; ++n) {
        int32_t code = 0;
        if ((s = clock_source(h, n, generation_of(h->mb[n]), k, &code)) != E_VEXTREL_OK) return s;
        // Hop n-1 to n is aligned only after board n's mux confirms that it takes the clock from
        // n-1.
        if (code != VEXTREL_MUX_PREV_MB) break;
        if ((s = hop(h, k, f, n, n - 1, n, &initialised)) != E_VEXTREL_OK) return s;
    }
    // Walking down, board n-1 is checked for VEXTREL_MUX_NEXT_MB and the hop runs from n to n-1;
    // that mux is read with board n's generation.
    for (int32_t n = w; n > 0; --n) {
        int32_t code = 0;
        if ((s = clock_source(h, n - 1, generation_of(h->mb[n]), k, &code)) != E_VEXTREL_OK)
            return s;
        if (code != VEXTREL_MUX_NEXT_MB) break;
        if ((s = hop(h, k, f, n, n, n - 1, &initialised)) != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

int32_t vextrel_acm_synchronize_mb2mb(vextrel_handle* h, int32_t mb, int32_t clock) {
    return locked(h, [&] { return __vextrel_acm_synchronize_mb2mb(h, mb, clock); });
}
}
