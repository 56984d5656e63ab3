// Sync generators that turn strobes into synchronisation events, their delay compensation, and
// masked sync events.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/clock_mgmt.h"

using namespace ctrlfpga;

namespace {

constexpr int32_t kMaxCompensation = 65530;

// First generation: clock and sync `g` must come from the generator (mux setting 2).
int32_t check_driven_by_generator(vextrel_handle* h, int32_t mb, int32_t g) {
    const vextrel_motherboard& b = h->mb[mb];
    // The same register index, offset by generator number, is read on clk01 for the clock and on
    // clk23 for the sync: generator 3 reads kClkRegMuxFirst + 3 on both.
    const auto reg = static_cast<uint16_t>(kClkRegMuxFirst + g);
    uint16_t v = 0;
    int32_t s = read_reg(b.clk01, reg, &v);
    if (s != E_VEXTREL_OK) return s;
    if (v != 2) {
        VEXTREL_ERROR("Clock #%d is not driven by CLKGEN on motherboard #%d (%d)\n", g, mb, v);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if ((s = read_reg(b.clk23, reg, &v)) != E_VEXTREL_OK) return s;
    if (v != 2) {
        VEXTREL_ERROR("Sync #%d is not driven by CLKGEN on motherboard #%d (%d)\n", g, mb, v);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    return E_VEXTREL_OK;
}

// Encodes a strobe as 4 + source in a 4-bit slot; a source outside 0..3 gives 0, which leaves the
// slot empty. Example: source 2 with shift 4 gives 6 << 4 = 0x60.
uint16_t strobe_field(int32_t source, int shift) {
    if (source < 0 || source > 3) return 0;  // no strobe
    return static_cast<uint16_t>((4 + source) << shift);
}

}  // namespace

extern "C" {

int32_t __vextrel_acm_setup_syncgen(vextrel_handle* h, int32_t mb, int32_t g, int32_t strobe1,
                                    int32_t strobe2, uint16_t pause) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
    if (g < 0 || g > 7) {
        VEXTREL_ERROR("Invalid clock #%d\n", g);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // Second-generation boards only log here, so the mux check can fail only on first-generation
    // boards.
    if (second_generation(h->mb[mb])) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK,
                      "For gen2 MB cross-bar status need to be checked -> not clkfpga\n");
    } else if (int32_t s = check_driven_by_generator(h, mb, g); s != E_VEXTREL_OK) {
        return s;
    }
    // The first word sets bit 15, with strobe2 in bits 4..7 and strobe1 in bits 0..3; the second
    // word is the pause. Example: strobe1 1 and strobe2 3 give 0x8000 | 0x70 | 0x05 = 0x8075.
    const uint16_t words[2] = {
        static_cast<uint16_t>(0x8000 | strobe_field(strobe2, 4) | strobe_field(strobe1, 0)), pause};
    // Each generator owns two consecutive registers from kRegSyncFirst + 2 * g, so both words go
    // out in one unacknowledged write.
    return quelt_regif_write_16_noack(h->mb[mb].ctrl, static_cast<uint16_t>(kRegSyncFirst + 2 * g),
                                      2, words);
}

// Counts the motherboard periods needed so that ten of them cover one user period. Example: mb_hz
// 1000000 and user_hz 50000 give x = 10 us - 20 us = -10 us, n = 10, result 11. user_hz 200000
// gives x >= 0 and result 0.
int32_t vextrel_acm_syncgen_delay(uint32_t mb_hz, uint32_t user_hz) {
    if (mb_hz == 0 || user_hz == 0) return E_VEXTREL_WRONG_PARAMETER;
    const double period = 1.0 / mb_hz;
    const double x = 10 * period - 1.0 / user_hz;
    if (x >= 0) return 0;
    const double n = -x / period;
    if (n >= kMaxCompensation) {
        VEXTREL_ERROR(
            "SYNC generator cannot compensate for motherboard frequency = %d Hz and minimum user "
            "frequency = %d Hz!",
            static_cast<int>(mb_hz), static_cast<int>(user_hz));
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // Truncation plus one rounds up, and it adds a period even when n is whole.
    return static_cast<int32_t>(n) + 1;
}

int32_t __vextrel_acm_sync_event_mask(vextrel_handle* h, int32_t mb, int32_t clock, int32_t event,
                                      int32_t mask, int32_t flag) {
    if (!mb_in_range(h, mb)) return E_VEXTREL_MISSING_HANDLE;
    if (clock < 0 || clock > 7) {
        VEXTREL_ERROR("Invalid clock #%d\n", clock);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (mask <= 0 || mask > 63) {
        VEXTREL_ERROR("Invalid mask %d\n", mask);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (int32_t s = require_running_clock(h, mb, clock); s != E_VEXTREL_OK) return s;
    // event keeps its low 8 bits, mask (1..63) fills bits 8..13, and a nonzero flag sets bit 14.
    // Example: event 5, mask 3 and flag 1 give 0x4305.
    const auto word = static_cast<uint16_t>((event & 0xFF) | mask << 8 | (flag ? 0x4000 : 0));
    return write_reg(h->mb[mb].ctrl, static_cast<uint16_t>(kRegSyncFirst + 2 * clock), word);
}
}
