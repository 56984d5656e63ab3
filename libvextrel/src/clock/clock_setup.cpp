// The clock set-up of a whole system from its configuration file: every board's clocks and
// syncs, then the alignment of the clocks that cross to neighbouring boards.
#include "vextrel/clock_setup.h"

#include "clock/clock_setup_internal.h"
#include "core/log_macros.h"
#include "vextrel/clock_align.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/errors.h"

using namespace clockmgmt;

namespace {

// Board n's clock k counts as received when board n-1 takes its next-board source or board n+1
// takes its previous-board source; the boards at each end are checked only inward.
bool received_by_neighbour(const vextrel_clock_matrix& m, int32_t n, int32_t count, int k) {
    return (n > 0 && m.source[n - 1][k] == VEXTREL_MUX_NEXT_MB) ||
           (n + 1 < count && m.source[n + 1][k] == VEXTREL_MUX_PREV_MB);
}

// Aligns every clock that a board generates and a neighbour receives, board by board and clock by
// clock; the first failure stops the rest.
int32_t align_generated_clocks(vextrel_handle* h, const vextrel_clock_matrix& m) {
    for (int32_t w = 0; w < h->mb_count; ++w)
        for (int k = 0; k < 8; ++k) {
            if (m.source[w][k] != VEXTREL_MUX_GENERATOR ||
                !received_by_neighbour(m, w, h->mb_count, k))
                continue;
            const int32_t s = vextrel_acm_synchronize_mb2mb(h, w, k);
            if (s != E_VEXTREL_OK) {
                VEXTREL_ERROR("Failed to synchronize clock motherboard_%d.clk_%d: %s\n", w, k,
                              vextrel_error_name(s));
                return s;
            }
        }
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

int32_t setup_clock_sync(vextrel_handle* h, int32_t step, vextrel_clock_matrix* matrix) {
    if (h == nullptr || matrix == nullptr) return E_VEXTREL_MISSING_HANDLE;
    // A step equal to VEXTREL_UP_STEP_CAC turns on cac mode, in which the clock helpers read and
    // check the configuration but skip their hardware writes, and the alignment is skipped.
    const SetupRun run{h, step == VEXTREL_UP_STEP_CAC, __func__};
    matrix_init(matrix);
    // The clocks of all boards are set before any syncs, and SLT1 boards get no sync set-up.
    for (int32_t n = 0; n < h->mb_count; ++n)
        if (int32_t s = setup_board_clocks(run, n, matrix); s != E_VEXTREL_OK) return s;
    for (int32_t n = 0; n < h->mb_count; ++n) {
        if (h->mb[n].type == VEXTREL_MB_SLT1) continue;
        if (int32_t s = setup_board_syncs(run, n); s != E_VEXTREL_OK) return s;
    }
    if (run.cac) {
        VEXTREL_INFO(
            "Skipping motherboard clock synchronization because 'vextrel_up' is running "
            "with step == cac\n");
        return E_VEXTREL_OK;
    }
    if (h->simulation) {
        VEXTREL_INFO(
            "Skipping motherboard clock synchronization because we are running in "
            "simulation mode\n");
        return E_VEXTREL_OK;
    }
    return align_generated_clocks(h, *matrix);
}

// Fills the matrix from the configuration in cac mode without touching hardware; unconfigured
// clocks keep matrix_init's generator default.
int32_t setup_clk_mux_cfg_cac(vextrel_handle* h, vextrel_clock_matrix* matrix) {
    if (h == nullptr || matrix == nullptr) return E_VEXTREL_MISSING_HANDLE;
    const SetupRun run{h, true, __func__};
    matrix_init(matrix);
    for (int32_t n = 0; n < h->mb_count; ++n)
        if (int32_t s = read_board_clock_sources(run, n, matrix); s != E_VEXTREL_OK) return s;
    return E_VEXTREL_OK;
}
}
